// zor's private folders, zor run as a child process: every one inside this
// user's folder of the temporary folder, owned by a lock held for the
// process's life; the next start removes a killed zor's folder, with or
// without its lock file, and never a living zor's, whatever process id its
// lock file names (a zor in another PID namespace).
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/tests/support/zor_child.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zor::frontend_test;
using zor::test::read_file;
using zor::test::write_file;

// This user's folder of zor's private folders inside tmp.
std::string user_folder(const std::string& tmp) { return tmp + "/zor-" + std::to_string(::getuid()); }

std::vector<std::string> folders_in(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().string());
  return out;
}

void diagnose_in(const std::string& tmp) {
  Launch l;
  l.args = {"diagnose", ZOR_EXAMPLE_MODEL};
  l.tmpdir = tmp;
  Scratch io;
  const Ended r = finish(start(l, io));
  EXPECT_EQ(r.code, 0) << r.err;
}

TEST(Folders, AKilledZorsFolderGoesAtTheNextStartWithOrWithoutItsLockFile) {
  for (const bool lock_file_left : {true, false}) {
    SCOPED_TRACE(lock_file_left ? "lock file left" : "lock file gone");
    WaitingSession session;
    ASSERT_TRUE(session.ready());
    ASSERT_TRUE(session.prompted());
    // Every folder of zor's is inside the user's folder; nothing else is in TMPDIR.
    EXPECT_EQ(folders_in(session.tmp()), std::vector<std::string>{user_folder(session.tmp())});
    const std::vector<std::string> left = folders_in(user_folder(session.tmp()));
    ASSERT_EQ(left.size(), 1U);
    EXPECT_EQ(read_file(left.front() + "/zor.pid"), std::to_string(session.child().pid) + "\n");
    ::kill(session.child().pid, SIGKILL);
    finish(session.child());
    ASSERT_TRUE(fs::exists(left.front()));
    // A SIGKILL during a removal that unlinked the lock file first.
    if (!lock_file_left) fs::remove(left.front() + "/zor.pid");
    // A folder of this user's that is not zor's, beside the user's folder, stays.
    const std::string other = session.tmp() + "/zor-of-another-tool";
    fs::create_directory(other);
    diagnose_in(session.tmp());
    EXPECT_FALSE(fs::exists(left.front())) << "the killed session's folder stayed";
    EXPECT_FALSE(fs::exists(user_folder(session.tmp()))) << "the user's folder stayed, empty";
    EXPECT_TRUE(fs::exists(other));
    fs::remove(other);
  }
}

TEST(Folders, ALiveZorKeepsItsFolderWhateverProcessItsLockFileNames) {
  WaitingSession session;
  ASSERT_TRUE(session.ready());
  ASSERT_TRUE(session.prompted());
  const std::vector<std::string> folders = folders_in(user_folder(session.tmp()));
  ASSERT_EQ(folders.size(), 1U);
  // In another PID namespace the id names no process here.
  write_file(folders.front() + "/zor.pid", "999999999\n");
  // And a folder whose lock another process holds, without a lock file.
  const std::string held = user_folder(session.tmp()) + "/zor-held00";
  fs::create_directory(held);
  const int fd = ::open(held.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  diagnose_in(session.tmp());
  EXPECT_TRUE(fs::exists(folders.front() + "/zor.pid")) << "a living zor's folder was swept";
  EXPECT_TRUE(fs::exists(held));
  ::close(fd);
  fs::remove(held);
  session.answer("p\nq\n");
  const Ended r = finish(session.child());
  EXPECT_EQ(r.code, 7) << r.err;
  EXPECT_TRUE(empty_dir(session.tmp()));
}

}  // namespace
