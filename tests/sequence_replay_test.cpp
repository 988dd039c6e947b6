// Replays every recorded call sequence of tests/expected/sequences against
// the built shared library, each in a fresh process, and compares every
// call's result and output file byte for byte with the recording.
//
// CTest runs it at several ZOR_THREADS and ZOR_ISA settings; none may move a
// byte. With ZOR_RECORD_SEQUENCES=1 in the environment it writes what the
// library answers back into the .seq files instead (to record a new
// sequence from a build whose answers are the reference).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "sequences/recorded.hpp"
#include "sequences/sequence_file.hpp"
#include "support/test_support.hpp"

namespace zor::test {
namespace {

namespace fs = std::filesystem;
namespace seq = zor::sequences;

const fs::path kDir = fs::path(ZOR_SOURCE_DIR) / "tests" / "expected" / "sequences";

std::vector<std::string> sequence_names() { return seq::names_in(kDir); }

// A wrong folder would leave nothing to replay.
TEST(RecordedSequences, AreThere) { EXPECT_GE(sequence_names().size(), 10U) << kDir; }

class RecordedSequence : public ::testing::TestWithParam<std::string> {};

TEST_P(RecordedSequence, ReplaysByteForByte) {
  const fs::path file = kDir / (GetParam() + ".seq");
  seq::Sequence recorded;
  ASSERT_TRUE(seq::read_recorded(file, &recorded));
  const bool record = std::getenv("ZOR_RECORD_SEQUENCES") != nullptr;

  in_child([&] {
    TempWorkDir work;
    for (const auto& model : fs::directory_iterator(kDir / "models")) {
      fs::copy_file(model.path(), fs::path(work.path()) / model.path().filename());
    }
    SharedLibrary lib;
    ASSERT_TRUE(lib.loaded()) << SharedLibrary::error();
    const seq::Sequence got = seq::replay(recorded, kExchangeDir, [&](const char* name) {
      const SharedLibrary::Call call = lib.find(name);
      return call != nullptr ? call() : -1;
    });
    if (record) {
      ASSERT_TRUE(seq::write_bytes(file.string(), seq::format(got)));
      return;
    }
    const std::string diff = seq::first_difference(recorded, got, "\n");
    EXPECT_EQ(diff, "") << file;
  });
}

INSTANTIATE_TEST_SUITE_P(Sequences, RecordedSequence, ::testing::ValuesIn(sequence_names()),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
}  // namespace zor::test
