#include "fileutil/lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "base/files.h"
#include "fileutil/write.h"
#include "support/temp_dir.h"

namespace tarnel::fileutil {
namespace {

using std::chrono::milliseconds;

bool Exists(const std::string& path) { return base::Stat(path).has_value(); }

TEST(LockFileTest, HeldLockIsRefusedAndRemovedByItsOwner) {
  const testing::TempDir dir;
  const std::string path = dir / "out.xml.lock";
  auto lock = std::make_optional(LockFile::Acquire(path));
  ASSERT_TRUE(lock->has_value()) << lock->error().message;
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);

  // Retrying does not help while the owner keeps it, and a refused attempt
  // leaves the holder's file alone.
  struct Refusal {
    int attempts;
    milliseconds interval;
    std::string message;
  } refusals[] = {
      {1, milliseconds(0), "lock " + path + ": held by another process"},
      {3, milliseconds(1), "lock " + path + ": still held by another process after 2 ms"},
      {2, milliseconds(1000), "lock " + path + ": still held by another process after 1 s"},
  };
  for (const Refusal& r : refusals) {
    auto second = LockFile::Acquire(path, r.attempts, r.interval);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().message, r.message);
    EXPECT_TRUE(Exists(path));
  }

  // Moving hands the removal over: the moved-from object must neither remove
  // the file nor let go of the lock early.
  std::optional<LockFile> owner(std::move(**lock));
  lock.reset();
  EXPECT_TRUE(Exists(path));
  EXPECT_FALSE(LockFile::Acquire(path).has_value());
  owner.reset();
  EXPECT_FALSE(Exists(path));
  EXPECT_TRUE(LockFile::Acquire(path).has_value());
  EXPECT_FALSE(Exists(path));
}

TEST(LockFileTest, ErrorsOtherThanAHeldLockEndTheAttemptsAtOnce) {
  const testing::TempDir dir;
  const std::string path = dir / "missing/out.xml.lock";
  // With an hour between attempts, a retry would stall the test.
  auto lock = LockFile::Acquire(path, 10, std::chrono::hours(1));
  ASSERT_FALSE(lock.has_value());
  EXPECT_EQ(lock.error().message, "open " + path + ": No such file or directory");
}

TEST(LockFileTest, RetriesSucceedWhenTheHolderLetsGo) {
  const testing::TempDir dir;
  const std::string path = dir / "settings.xml.lock";
  auto held = std::make_optional(LockFile::Acquire(path));
  ASSERT_TRUE(held->has_value());
  std::optional<Result<LockFile>> waited;
  std::thread waiter([&] { waited.emplace(LockFile::Acquire(path, 1000, milliseconds(5))); });
  std::this_thread::sleep_for(milliseconds(50));
  held.reset();
  waiter.join();
  ASSERT_TRUE(waited->has_value()) << waited->error().message;
  EXPECT_TRUE(Exists(path));
  waited.reset();
  EXPECT_FALSE(Exists(path));
}

// A file at the lock's path is no lock by itself: one left by a holder that
// died, or by an older version whose lock was the file's existence, even
// one that lost its write permission, is taken and then cleared away.
TEST(LockFileTest, LeftoverFilesDoNotBlock) {
  const testing::TempDir dir;
  const std::string path = dir / "rules.xml.lock";
  for (mode_t mode : {0600, 0400, 0000}) {
    ASSERT_TRUE(Write(path, "", mode));
    {
      auto lock = LockFile::Acquire(path);
      if (mode == 0000 && geteuid() != 0) {
        // Not even readable: the system's error, as for any file that
        // cannot be opened.
        ASSERT_FALSE(lock.has_value());
        EXPECT_EQ(lock.error().message, "open " + path + ": Permission denied");
        continue;
      }
      ASSERT_TRUE(lock.has_value()) << std::oct << mode << ": " << lock.error().message;
      EXPECT_FALSE(LockFile::Acquire(path).has_value()) << std::oct << mode;
    }
    EXPECT_FALSE(Exists(path)) << std::oct << mode;
  }
}

// The kernel lets go of a lock when its holder dies, even by SIGKILL, which
// no handler sees: the file stays, the lock does not.
TEST(LockFileTest, AKilledHolderLeavesNoLock) {
  const testing::TempDir dir;
  const std::string path = dir / "rules.xml.lock";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto lock = LockFile::Acquire(path);
    const char held = lock ? 'y' : 'n';
    if (write(ready[1], &held, 1) != 1) _exit(3);
    for (;;) pause();
  }
  char held = 0;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  ASSERT_EQ(held, 'y');
  auto refused = LockFile::Acquire(path);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "lock " + path + ": held by another process");

  ASSERT_EQ(kill(pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_TRUE(Exists(path));
  auto after = LockFile::Acquire(path);
  EXPECT_TRUE(after.has_value()) << after.error().message;
  close(ready[0]);
  close(ready[1]);
}

// A link, FIFO or folder where the lock file belongs is refused: a link
// could make the lock create or lock a file elsewhere, and a FIFO or folder
// is somebody else's.
TEST(LockFileTest, OnlyRegularFilesServeAsLocks) {
  const testing::TempDir dir;
  const std::string target = dir / "elsewhere";
  const std::string link = dir / "link.lock", fifo = dir / "fifo.lock", folder = dir / "folder.lock";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  struct Case {
    std::string path, message;
  } cases[] = {
      {link, "open " + link + ": Too many levels of symbolic links"},
      {fifo, "lock " + fifo + ": not a regular file"},
      {folder, "open " + folder + ": Is a directory"},
  };
  for (const Case& c : cases) {
    auto lock = LockFile::Acquire(c.path, 3, milliseconds(1));
    ASSERT_FALSE(lock.has_value()) << c.path;
    EXPECT_EQ(lock.error().message, c.message);
    EXPECT_TRUE(Exists(c.path) || c.path == link) << c.path;
  }
  EXPECT_FALSE(Exists(target));
  struct stat st {};
  EXPECT_EQ(lstat(link.c_str(), &st), 0);
}

// Processes that take and give back one lock as fast as they can never hold
// it at the same time. Each holder removes the file before it lets go, so a
// waiter regularly wins the lock on a file that lost its name while a
// newcomer locks a new file under it: only the check that the path still
// names the locked file keeps the two apart.
TEST(LockFileTest, HoldersNeverOverlap) {
  const testing::TempDir dir;
  const std::string path = dir / "shared.lock", inside = dir / "inside";
  constexpr int kProcesses = 6;
  constexpr int kRounds = 300;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid > 0) {
      children.push_back(pid);
      continue;
    }
    for (int round = 0; round < kRounds; ++round) {
      auto lock = LockFile::Acquire(path, 100000, milliseconds(0));
      if (!lock) _exit(2);
      // The marker can only be created by a holder that is alone.
      const int marker = open(inside.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      if (marker < 0) _exit(3);
      close(marker);
      if (unlink(inside.c_str()) != 0) _exit(4);
    }
    _exit(0);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit " << WEXITSTATUS(status);
  }
  EXPECT_FALSE(Exists(path));
}

}  // namespace
}  // namespace tarnel::fileutil
