// Replays every recorded call sequence of tests/expected/sequences against
// the built shared library, each in a fresh process, and compares every
// call's result and output file byte for byte with the recording.
//
// CTest runs it at several ZOR_THREADS and ZOR_ISA settings; none may move a
// byte. With ZOR_RECORD_SEQUENCES=1 in the environment it writes what the
// library answers back into the .seq files instead (to record a new
// sequence from a build whose answers are the reference).
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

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

// A library loaded from its own copy of the file: a second instance with
// globals and workers of its own, reading the environment as it is now.
class LibraryCopy {
 public:
  explicit LibraryCopy(const fs::path& file) : handle_(nullptr) {
    fs::copy_file(ZOR_LIBRARY_PATH, file, fs::copy_options::overwrite_existing);
    handle_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  LibraryCopy(const LibraryCopy&) = delete;
  LibraryCopy& operator=(const LibraryCopy&) = delete;
  ~LibraryCopy() {
    if (handle_ != nullptr) ::dlclose(handle_);
  }
  [[nodiscard]] bool loaded() const { return handle_ != nullptr; }
  [[nodiscard]] seq::Sequence replay(const seq::Sequence& plan) const {
    return seq::replay(plan, kExchangeDir, [&](const char* name) {
      const auto call = reinterpret_cast<SharedLibrary::Call>(::dlsym(handle_, name));
      return call != nullptr ? call() : -1;
    });
  }

 private:
  void* handle_;
};

void copy_models(const fs::path& to) {
  for (const auto& model : fs::directory_iterator(kDir / "models")) {
    fs::copy_file(model.path(), to / model.path().filename(), fs::copy_options::overwrite_existing);
  }
}

// The sequence replayed a second time in the same process, on a pool its
// first replay warmed, and at the same time in a child forked between the
// two (whose pool starts anew), must answer what one thread on the generic
// path answers for the same second replay.
TEST_P(RecordedSequence, ReplaysTheSameOnAWarmPoolAndInAForkedChild) {
  const fs::path file = kDir / (GetParam() + ".seq");
  seq::Sequence recorded;
  ASSERT_TRUE(seq::read_recorded(file, &recorded));
  in_child([&] {
    TempWorkDir work;
    const fs::path dir = work.path();
    copy_models(dir);
    fs::create_directories(dir / "child" / kExchangeDir);
    copy_models(dir / "child");
    // The reference: a copy loaded with one thread on the generic path.
    seq::Sequence reference;
    {
      const std::string threads = std::getenv("ZOR_THREADS") != nullptr ? std::getenv("ZOR_THREADS") : "";
      const char* isa = std::getenv("ZOR_ISA");
      const std::string saved_isa = isa != nullptr ? isa : "";
      ::setenv("ZOR_THREADS", "1", 1);
      ::setenv("ZOR_ISA", "generic", 1);
      const LibraryCopy one(dir / "reference-copy.so");
      ::setenv("ZOR_THREADS", threads.c_str(), 1);
      if (isa != nullptr) {
        ::setenv("ZOR_ISA", saved_isa.c_str(), 1);
      } else {
        ::unsetenv("ZOR_ISA");
      }
      ASSERT_TRUE(one.loaded()) << ::dlerror();
      EXPECT_EQ(seq::first_difference(recorded, one.replay(recorded), "\n"), "");
      reference = one.replay(recorded);
    }
    SharedLibrary lib;
    ASSERT_TRUE(lib.loaded()) << SharedLibrary::error();
    const auto replay = [&] {
      return seq::replay(recorded, kExchangeDir, [&](const char* name) {
        const SharedLibrary::Call call = lib.find(name);
        return call != nullptr ? call() : -1;
      });
    };
    EXPECT_EQ(seq::first_difference(recorded, replay(), "\n"), "");
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer cannot follow threads started after a fork of a
    // process with threads: the warm pool alone.
    EXPECT_EQ(seq::first_difference(reference, replay(), "\n"), "") << "warm pool";
    return;
#endif
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const bool moved = ::chdir("child") == 0;
      const bool same = moved && seq::first_difference(reference, replay(), "\n").empty();
      ::_exit(same ? 0 : 1);
    }
    EXPECT_EQ(seq::first_difference(reference, replay(), "\n"), "") << "warm pool";
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the forked child answers other bytes";
  });
}

INSTANTIATE_TEST_SUITE_P(Sequences, RecordedSequence, ::testing::ValuesIn(sequence_names()),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
}  // namespace zor::test
