#include "fileutil/signal_cleanup.h"

#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "base/files.h"
#include "fileutil/lock.h"
#include "fileutil/write.h"
#include "support/leftovers.h"
#include "support/temp_dir.h"

namespace tarnel::fileutil {
namespace {

using testing::HasTemporaries;

bool Exists(const std::string& path) { return base::Stat(path).has_value(); }

// RunChild runs work in a child process with the handler installed and
// returns the child's wait status. work ends by a signal, or exits with 0.
int RunChild(const std::function<void()>& work) {
  const pid_t pid = fork();
  if (pid == 0) {
    // SIGXFSZ dumps core by default; the test has no use for the core.
    const struct rlimit noCore {};
    setrlimit(RLIMIT_CORE, &noCore);
    for (int s : {SIGHUP, SIGINT, SIGTERM, SIGXFSZ}) std::signal(s, SIG_DFL);
    CleanUpOnSignals();
    work();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

void Touch(const std::string& path) { ASSERT_TRUE(Write(path, "")); }

TEST(SignalCleanupTest, RegisteredFilesGoAndTheSignalEndsTheProgram) {
  const testing::TempDir dir;
  for (int signal : {SIGHUP, SIGINT, SIGTERM}) {
    Touch(dir / "kept");
    Touch(dir / "removed");
    Touch(dir / "cancelled");
    Touch(dir / "moved");
    const int status = RunChild([&] {
      RemovedOnSignal removed(dir / "removed");
      RemovedOnSignal cancelled(dir / "cancelled");
      cancelled.Cancel();
      RemovedOnSignal source(dir / "moved");
      RemovedOnSignal moved = std::move(source);
      raise(signal);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << signal;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_TRUE(Exists(dir / "kept")) << signal;
    EXPECT_FALSE(Exists(dir / "removed")) << signal;
    EXPECT_TRUE(Exists(dir / "cancelled")) << signal;
    EXPECT_FALSE(Exists(dir / "moved")) << signal;
  }
}

TEST(SignalCleanupTest, EndedRegistrationsAreNotRemoved) {
  const testing::TempDir dir;
  Touch(dir / "file");
  // A registration that ended leaves its slot to others; a full storage
  // registers nothing more but does not fail.
  const int status = RunChild([&] {
    { RemovedOnSignal gone(dir / "file"); }
    std::vector<RemovedOnSignal> many;
    for (int i = 0; i < 20; ++i) many.emplace_back(dir / ("other-" + std::to_string(i)));
    raise(SIGTERM);
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(Exists(dir / "file"));
}

TEST(SignalCleanupTest, IgnoredSignalsStayIgnored) {
  const testing::TempDir dir;
  Touch(dir / "file");
  const pid_t pid = fork();
  if (pid == 0) {
    std::signal(SIGHUP, SIG_IGN);
    CleanUpOnSignals();
    RemovedOnSignal file(dir / "file");
    raise(SIGHUP);
    _exit(7);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_TRUE(Exists(dir / "file"));
}

// The files of fileutil register themselves: a lock held and a temporary
// file being written are gone after the signal.
TEST(SignalCleanupTest, LocksAndTemporaryFilesAreRemoved) {
  const testing::TempDir dir;
  int status = RunChild([&] {
    auto lock = LockFile::Acquire(dir / "out.xml.lock");
    if (!lock) _exit(3);
    raise(SIGINT);
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_FALSE(Exists(dir / "out.xml.lock"));

  // Growing a file beyond the size limit raises SIGXFSZ in the middle of
  // the write, while the temporary file exists.
  status = RunChild([&] {
    struct rlimit small {};
    getrlimit(RLIMIT_FSIZE, &small);
    small.rlim_cur = 1024;
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) _exit(3);
    (void)Write(dir / "out.xml", std::string(1 << 20, 'x'));
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_FALSE(HasTemporaries(dir.path()));
  EXPECT_FALSE(Exists(dir / "out.xml"));
}

}  // namespace
}  // namespace tarnel::fileutil
