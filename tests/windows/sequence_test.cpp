// The recorded call sequences of tests/expected/sequences, replayed against
// the Windows DLL: the same input bytes, the recorded outputs with every line
// end written as "\r\n", as text-mode output files hold them here. CTest runs
// it at several worker counts and paths (ZOR_THREADS, ZOR_ISA), and with
// ZOR_TEST_WARM set replays each sequence a second time on the warmed pool.
#include <gtest/gtest.h>

#include <cstdlib>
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
    const auto replay = [&] {
      return seq::replay(recorded, kExchangeDir, [&](const char* name) { return lib.call(name); });
    };
    EXPECT_EQ(seq::first_difference(recorded, replay(), kLineEnd), "") << file;
    if (std::getenv("ZOR_TEST_WARM") != nullptr) {
      // Once more on the pool the first replay warmed, against one thread on
      // the generic path in a private copy of the DLL (a file of another
      // name is a module of its own) replaying the sequence twice.
      const fs::path copy = fs::path(dir.path()) / "reference_copy.dll";
      ASSERT_TRUE(fs::copy_file(fs::path(ZOR_WIN_LIBRARY_PATH), copy, ec)) << ec.message();
      const std::string threads = std::getenv("ZOR_THREADS") != nullptr ? std::getenv("ZOR_THREADS") : "";
      const std::string isa = std::getenv("ZOR_ISA") != nullptr ? std::getenv("ZOR_ISA") : "";
      _putenv_s("ZOR_THREADS", "1");
      _putenv_s("ZOR_ISA", "generic");
      seq::Sequence reference;
      {
        const Library one(copy.string().c_str());
        _putenv_s("ZOR_THREADS", threads.c_str());
        _putenv_s("ZOR_ISA", isa.c_str());
        ASSERT_TRUE(one.loaded());
        const auto replay_one = [&] {
          return seq::replay(recorded, kExchangeDir, [&](const char* name) { return one.call(name); });
        };
        EXPECT_EQ(seq::first_difference(recorded, replay_one(), kLineEnd), "") << file;
        reference = replay_one();
      }
      // Both replayed here: the same line ends.
      EXPECT_EQ(seq::first_difference(reference, replay(), "\n"), "") << file << " (warm pool)";
    }
    // Finalize ends the workers, which hold the DLL: the next load then
    // starts from the image again.
    const CallAnswer finalized = call_with_input(
        kExchangeDir, "ZOR_BBN_Library_Finalize", [&] { return lib.call("ZOR_BBN_Library_Finalize"); }, "");
    EXPECT_EQ(finalized.output, with_line_ends("0,\n"));
  }
  fs::current_path(previous, ec);
}

INSTANTIATE_TEST_SUITE_P(Sequences, RecordedSequence, ::testing::ValuesIn(sequence_names()),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
}  // namespace zor::wintest
