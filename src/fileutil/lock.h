// An exclusive lock beside a file that several processes may write: a kernel
// lock (flock, exclusive) on the file path + suffix, which is created when
// missing (permissions 0600) and stays empty. The kernel drops the lock when
// its holder's descriptor is closed, however the process ends: a merge
// killed by SIGKILL, by the out-of-memory killer or by a power loss never
// blocks the next one. The file itself means nothing: one left behind by a
// dead process, or by an older version that used its existence as the lock,
// is simply taken.
//
// The owner removes the file while it still holds the lock, so that no
// clutter stays beside the guarded file. A waiter that opened the file
// before that removal may then win the lock on a file that no longer has a
// name, while a newcomer locks a fresh file under the same name; so a lock
// counts only when the path still names the very file that was locked, and
// otherwise the attempt starts over on the file the path names now.
//
// Only regular files serve as lock files: a link (never followed), FIFO,
// device or folder at the lock's path is refused.
#pragma once

#include <chrono>
#include <string>

#include "base/error.h"
#include "fileutil/signal_cleanup.h"

namespace tarnel::fileutil {

class LockFile {
 public:
  // Acquire takes the lock on path. While another holder keeps it, it waits
  // interval and tries again, attempts times in all, and then fails with
  // "lock <path>: held by another process" (one attempt) or "lock <path>:
  // still held by another process after <time>". Any other failure (the
  // folder is missing or not writable) ends the attempts at once with the
  // system's error, "open <path>: No such file or directory".
  static Result<LockFile> Acquire(const std::string& path, int attempts = 1,
                                  std::chrono::milliseconds interval = std::chrono::milliseconds(0));

  LockFile(LockFile&& other) noexcept;
  LockFile& operator=(LockFile&&) = delete;
  ~LockFile();

 private:
  LockFile(std::string path, int fd) : path_(std::move(path)), fd_(fd), onSignal_(path_) {}

  std::string path_;
  int fd_;  // -1 once moved from: the new owner removes and unlocks
  RemovedOnSignal onSignal_;
};

}  // namespace tarnel::fileutil
