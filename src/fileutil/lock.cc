/*
 * Ties a lock file to an object's lifetime: Acquire creates it, the destructor unlinks it, and a
 * move passes that duty on.
 */
#include "fileutil/lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

#include "base/files.h"

namespace tarnel::fileutil {

Result<LockFile> LockFile::Acquire(const std::string& path, int attempts, std::chrono::milliseconds interval) {
  int err = 0;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    // Sleeping only before a retry means three attempts wait twice.
    if (attempt > 0) std::this_thread::sleep_for(interval);
    // O_EXCL makes the check and the creation one step, so two processes cannot both succeed.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return LockFile(path);
    }
    err = errno;
    if (err != EEXIST) break;
  }
  return Fail(base::SystemError("open", path, err));
}

LockFile::LockFile(LockFile&& other) noexcept
    : path_(std::exchange(other.path_, {})), onSignal_(std::move(other.onSignal_)) {}

LockFile::~LockFile() {
  onSignal_.Cancel();
  if (!path_.empty()) ::unlink(path_.c_str());
}

}  // namespace tarnel::fileutil
