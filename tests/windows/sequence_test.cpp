// The recorded call sequences of tests/expected/sequences, replayed against
// the Windows DLL: the same input bytes, the recorded outputs with every line
// end written as "\r\n", as text-mode output files hold them here. CTest runs
// it at two worker counts (ZOR_THREADS).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "sequences/recorded.hpp"
#include "sequences/sequence_file.hpp"
#include "win_support.hpp"

namespace zor::wintest {
namespace {

namespace fs = std::filesystem;
namespace seq = zor::sequences;

const fs::path kDir = fs::path(ZOR_WIN_SEQUENCES_DIR);

std::vector<std::string> sequence_names() { return seq::names_in(kDir); }

// A wrong folder would leave nothing to replay.
TEST(RecordedSequences, AreThere) { EXPECT_GE(sequence_names().size(), 10U) << kDir; }

class RecordedSequence : public ::testing::TestWithParam<std::string> {};

TEST_P(RecordedSequence, ReplaysByteForByte) {
  const fs::path file = kDir / (GetParam() + ".seq");
  seq::Sequence recorded;
  ASSERT_TRUE(seq::read_recorded(file, &recorded));

  ASSERT_TRUE(reset_exchange_dir());
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  std::error_code ec;
  for (const auto& model : fs::directory_iterator(kDir / "models", ec)) {
    ASSERT_TRUE(fs::copy_file(model.path(), fs::path(dir.path()) / model.path().filename(), ec)) << model.path();
  }
  const fs::path previous = fs::current_path(ec);
  fs::current_path(dir.path(), ec);
  ASSERT_FALSE(ec) << dir.path();
  {
    // A copy of its own: the sequence starts from the DLL's load-time state.
    const Library lib(ZOR_WIN_LIBRARY_PATH);
    ASSERT_TRUE(lib.loaded()) << "cannot load " << ZOR_WIN_LIBRARY_PATH;
    const seq::Sequence got =
        seq::replay(recorded, kExchangeDir, [&](const char* name) { return lib.call(name); });
    EXPECT_EQ(seq::first_difference(recorded, got, kLineEnd), "") << file;
  }
  fs::current_path(previous, ec);
}

INSTANTIATE_TEST_SUITE_P(Sequences, RecordedSequence, ::testing::ValuesIn(sequence_names()),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
}  // namespace zor::wintest
