// Files that must not outlive a program ended by a signal: the lock files
// and temporary files of fileutil. Neither would do harm if left (a lock
// file nobody holds locks nothing), but they would clutter the folders of
// the user's files, so a command that may be interrupted while it holds one
// installs CleanUpOnSignals; the files register themselves while they exist.
//
// The paths are kept in fixed storage that the signal handler only reads,
// and the handler only calls unlink(2) and raise(3), both safe in a handler.
#pragma once

#include <signal.h>

#include <string>

namespace tarnel::fileutil {

// RemovedOnSignal registers path for removal by the handler from its
// construction until Cancel or destruction. A path that does not fit the
// storage (more than 16 at a time, or longer than PATH_MAX) is not
// registered: the program then behaves as without a handler.
class RemovedOnSignal {
 public:
  RemovedOnSignal() = default;
  explicit RemovedOnSignal(const std::string& path);
  RemovedOnSignal(RemovedOnSignal&& other) noexcept;
  RemovedOnSignal& operator=(RemovedOnSignal&& other) noexcept;
  ~RemovedOnSignal() { Cancel(); }

  // Cancel ends the registration. Owners cancel before they remove the file
  // themselves: a lock file removed first could already be another
  // process's lock when the handler runs.
  void Cancel();

 private:
  int slot_ = -1;
};

// SignalsDeferred holds back, in the calling thread, the signals that
// CleanUpOnSignals handles from its construction to its destruction: a
// file created in between and registered before the end is then always
// removed, never left by a signal that came before its registration.
class SignalsDeferred {
 public:
  SignalsDeferred();
  ~SignalsDeferred();
  SignalsDeferred(const SignalsDeferred&) = delete;
  SignalsDeferred& operator=(const SignalsDeferred&) = delete;

 private:
  sigset_t before_;
};

// CleanUpOnSignals makes SIGHUP, SIGINT, SIGTERM and SIGXFSZ (a file grown
// beyond the size limit) remove the registered files and then end the
// program as the signal does by default, so that callers see the usual
// signal status. A signal that was ignored when the program started (as
// under nohup) stays ignored.
void CleanUpOnSignals();

}  // namespace tarnel::fileutil
