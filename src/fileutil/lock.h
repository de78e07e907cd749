// An exclusive lock file beside a file that several processes may write: the
// lock is the existence of path + suffix, created exclusively (write-only,
// permissions 0600) and removed by its owner when the guarded work ends,
// whichever way it ends. The lock is not a lease: a file left behind by a
// crashed process keeps refusing until someone deletes it; a program that
// installs CleanUpOnSignals also removes its locks when a signal ends it.
#pragma once

#include <chrono>
#include <string>

#include "base/error.h"
#include "fileutil/signal_cleanup.h"

namespace tarnel::fileutil {

class LockFile {
 public:
  // Acquire creates path exclusively. While the file exists it waits
  // interval and tries again, attempts times in all; any other failure ends
  // the attempts at once. The error is the system's, of the last attempt:
  // "open <path>: File exists" when the lock stayed held.
  static Result<LockFile> Acquire(const std::string& path, int attempts = 1,
                                  std::chrono::milliseconds interval = std::chrono::milliseconds(0));

  LockFile(LockFile&& other) noexcept;
  LockFile& operator=(LockFile&&) = delete;
  ~LockFile();

 private:
  explicit LockFile(std::string path) : path_(std::move(path)), onSignal_(path_) {}

  std::string path_;  // empty once moved from: the new owner removes it
  RemovedOnSignal onSignal_;
};

}  // namespace tarnel::fileutil
