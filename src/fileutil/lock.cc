#include "fileutil/lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

#include <sys/file.h>
#include <sys/stat.h>

#include "base/files.h"

namespace tarnel::fileutil {

namespace {

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string describe(std::chrono::milliseconds waited) {
  if (waited.count() % 1000 == 0) return std::to_string(waited.count() / 1000) + " s";
  return std::to_string(waited.count()) + " ms";
}

// tryLock makes one attempt: the locked descriptor, -1 while another holder
// keeps the lock, or the system's error.
Result<int> tryLock(const std::string& path) {
  for (;;) {
    // Read-only is enough for a lock and lets a leftover file that lost its
    // write permission serve all the same.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return Fail(base::SystemError("open", path, errno));
    struct stat locked {};
    if (::fstat(fd, &locked) != 0) {
      const int err = errno;
      ::close(fd);
      return Fail(base::SystemError("stat", path, err));
    }
    if (!S_ISREG(locked.st_mode)) {
      ::close(fd);
      return Fail(Error{"lock " + path + ": not a regular file", EINVAL});
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      ::close(fd);
      if (err == EWOULDBLOCK) return -1;
      return Fail(base::SystemError("flock", path, err));
    }
    // The previous holder removes the file before it lets go: a lock won on
    // a file the path no longer names guards nothing.
    struct stat named {};
    if (::stat(path.c_str(), &named) == 0 && sameFile(named, locked)) return fd;
    ::close(fd);
  }
}

}  // namespace

Result<LockFile> LockFile::Acquire(const std::string& path, int attempts, std::chrono::milliseconds interval) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(interval);
    // From creating the file to registering it for removal, a signal waits:
    // otherwise it could end the program with the file left behind.
    const SignalsDeferred deferred;
    Result<int> fd = tryLock(path);
    if (!fd) return Fail(fd.error());
    if (*fd >= 0) return LockFile(path, *fd);
  }
  if (attempts <= 1) return Fail(Error{"lock " + path + ": held by another process", EWOULDBLOCK});
  return Fail(Error{"lock " + path + ": still held by another process after " + describe(interval * (attempts - 1)),
                    EWOULDBLOCK});
}

LockFile::LockFile(LockFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), onSignal_(std::move(other.onSignal_)) {}

LockFile::~LockFile() {
  if (fd_ < 0) return;
  // Removed while still held, so that nobody can lock this file and find
  // the path still naming it after the lock is gone.
  onSignal_.Cancel();
  ::unlink(path_.c_str());
  ::close(fd_);
}

}  // namespace tarnel::fileutil
