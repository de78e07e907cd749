// Child processes: start a program with posix_spawn, wait for it, and kill it
// when a cancellation fires; the console interrupt (SIGINT, SIGTERM) as such a
// cancellation; the folder of the running executable.
//
// A child's standard output and error go to the given streams: no stream,
// std::cout and std::cerr stand for the process's own descriptors 1 and 2,
// which the child shares (after a flush); any other stream receives a copy of
// what the child writes. Standard input is either the caller's own or not
// connected (/dev/null).
#pragma once

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

#include "base/error.h"

namespace tarnel::base {

// Cancellation is fired at most once, from any thread or from a signal
// handler; whoever waits on a child sees it at once.
class Cancellation {
 public:
  Cancellation();
  ~Cancellation();
  Cancellation(const Cancellation&) = delete;
  Cancellation& operator=(const Cancellation&) = delete;

  // Fire is async-signal-safe.
  void Fire();
  bool Fired() const { return fired_.load(); }
  // WaitFd becomes readable once fired (-1 if no descriptor was available;
  // waiters then poll Fired()).
  int WaitFd() const { return pipe_[0]; }

 private:
  std::atomic<bool> fired_{false};
  int pipe_[2] = {-1, -1};
};

// InterruptScope fires cancel on SIGINT or SIGTERM while it lives and puts
// the previous handlers back when it ends. Scopes must not overlap.
class InterruptScope {
 public:
  explicit InterruptScope(Cancellation& cancel);
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;
};

// How a child ended: with an exit code, or by a signal (code -1).
struct ExitStatus {
  int code = -1;
  int signal = 0;
  bool Exited() const { return signal == 0; }
  // Describe gives "exit status 1" or "signal 9 (Killed)".
  std::string Describe() const;
};

struct ChildIO {
  bool inherit_stdin = false;   // false: /dev/null
  std::ostream* out = nullptr;  // nullptr or &std::cout: descriptor 1
  std::ostream* err = nullptr;  // nullptr or &std::cerr: descriptor 2
};

// RunChild starts program with argv (argv[0] included) and waits for it. A
// program name without "/" is looked up on PATH. If cancel fires (or has
// fired) the child is killed (or not started, giving an error). A failure to
// start gives the system's error "start <program>: <reason>".
Result<ExitStatus> RunChild(const std::string& program, const std::vector<std::string>& argv, const ChildIO& io,
                            const Cancellation* cancel);

// ExecutableDir is the folder of the running executable (/proc/self/exe).
Result<std::string> ExecutableDir();

}  // namespace tarnel::base
