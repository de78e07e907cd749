/*
 * Runs a child process, copies its output into streams and kills it when a cancellation fires.
 * RunChild collects the redirections in a SpawnSetup, spawns the child, closes the parent's write
 * ends and leaves the rest to Await. Await keeps one poll loop over the child's end, the
 * cancellation and the output pipes. InterruptScope ties SIGINT and SIGTERM to a Cancellation,
 * whose pipe wakes that loop. ExecutableDir is independent of all this and finds the running
 * program's folder through /proc.
 */
#include "base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include <sys/syscall.h>
#include <sys/wait.h>

#include "base/files.h"

extern char** environ;

namespace tarnel::base {

Cancellation::Cancellation() {
  // Nonblocking, so that Fire cannot hang in a signal handler. If no pipe can be made, Fire only
  // sets the flag.
  if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) pipe_[0] = pipe_[1] = -1;
}

Cancellation::~Cancellation() {
  if (pipe_[0] >= 0) ::close(pipe_[0]);
  if (pipe_[1] >= 0) ::close(pipe_[1]);
}

void Cancellation::Fire() {
  // Only the first call writes, so the pipe holds at most one byte however many signals arrive.
  if (fired_.exchange(true)) return;
  if (pipe_[1] >= 0) {
    // Fire may run in a signal handler that interrupted code about to read errno.
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = ::write(pipe_[1], "x", 1);
    errno = saved;
  }
}

namespace {

// A signal handler gets no context argument, so the target is process-wide, as are the saved
// actions below. Only one InterruptScope may live at a time: a second one would overwrite both.
std::atomic<Cancellation*> interrupt_target{nullptr};
struct sigaction previous_int;
struct sigaction previous_term;

void OnInterrupt(int) {
  if (Cancellation* c = interrupt_target.load()) c->Fire();
}

}  // namespace

InterruptScope::InterruptScope(Cancellation& cancel) {
  // Set before the handlers are installed, so the first signal already finds its target.
  interrupt_target.store(&cancel);
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, &previous_int);
  ::sigaction(SIGTERM, &sa, &previous_term);
}

InterruptScope::~InterruptScope() {
  ::sigaction(SIGINT, &previous_int, nullptr);
  ::sigaction(SIGTERM, &previous_term, nullptr);
  // Cleared after the old actions are back; the other way round, a signal in between would reach
  // OnInterrupt and be lost.
  interrupt_target.store(nullptr);
}

std::string ExitStatus::Describe() const {
  if (Exited()) return "exit status " + std::to_string(code);
  return "signal " + std::to_string(signal) + " (" + ::strsignal(signal) + ")";
}

namespace {

// One child output copied into a stream through a pipe.
struct Copy {
  int fd = -1;  // read end, -1 once closed
  std::ostream* stream = nullptr;

  // Pump moves one buffer into the stream, or all that is readable when
  // drain is set; at end of file it closes the pipe.
  void Pump(bool drain) {
    char buf[1 << 14];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) {
        stream->write(buf, n);
        if (drain) continue;
        return;
      }
      if (n < 0 && errno == EINTR) continue;
      // The pipe is empty but a write end is still open somewhere, so the descriptor stays for a
      // later round.
      if (n < 0 && errno == EAGAIN) return;
      ::close(fd);
      // End of file and read errors other than the two above both end here. The -1 keeps Await and
      // the destructor from using the closed descriptor again.
      fd = -1;
      return;
    }
  }
};

// Shared: the child writes to the process's own descriptor, not to a copy.
bool Shared(std::ostream* stream, std::ostream& own) { return stream == nullptr || stream == &own; }

// Owns the file actions and the parent's pipe ends until it is destroyed, so an early return from
// RunChild leaks no descriptor.
class SpawnSetup {
 public:
  SpawnSetup() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    for (int fd : close_after_) ::close(fd);
    for (Copy& c : copies_) {
      if (c.fd >= 0) ::close(c.fd);
    }
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Output sets up descriptor target (1 or 2) of the child.
  Result<void> Output(int target, std::ostream* stream, std::ostream& own) {
    if (Shared(stream, own)) {
      // Text buffered here would otherwise appear after what the child writes to the same
      // descriptor.
      own.flush();
      return {};
    }
    int p[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child; the duplicate made by the
    // dup2 action does not carry the flag and stays open.
    if (::pipe2(p, O_CLOEXEC) != 0) return Fail(Error{std::string("pipe: ") + std::strerror(errno), errno});
    ::fcntl(p[0], F_SETFL, O_NONBLOCK);
    copies_.push_back(Copy{p[0], stream});
    close_after_.push_back(p[1]);
    posix_spawn_file_actions_adddup2(&actions_, p[1], target);
    return {};
  }

  void NoInput() { posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0); }

  posix_spawn_file_actions_t* actions() { return &actions_; }
  std::vector<Copy>& copies() { return copies_; }

  // Started closes the write ends that now belong to the child.
  void Started() {
    // As long as the parent holds a write end, the read end never reports end of file.
    for (int fd : close_after_) ::close(fd);
    // The destructor walks the same list and would close these numbers a second time, when they
    // may already name other files.
    close_after_.clear();
  }

 private:
  posix_spawn_file_actions_t actions_;
  std::vector<int> close_after_;
  std::vector<Copy> copies_;
};

// The descriptor becomes readable when the process ends, which lets one poll wait for that and for
// output together. On failure it is -1, and Await looks at intervals instead.
int OpenPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// Await waits for the child while copying its outputs, killing it once
// cancel fires.
Result<ExitStatus> Await(pid_t pid, std::vector<Copy>& copies, const Cancellation* cancel) {
  const int pidfd = OpenPidfd(pid);
  bool killed = false;
  int status = 0;
  for (;;) {
    // The child is not yet reaped at this point, so its pid cannot have passed to another process.
    // After the kill the loop goes on until waitpid collects the status.
    if (!killed && cancel != nullptr && cancel->Fired()) {
      ::kill(pid, SIGKILL);
      killed = true;
    }
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) {
      // close may change errno, so it is kept first.
      const int e = errno;
      if (pidfd >= 0) ::close(pidfd);
      return Fail(SystemError("wait", std::to_string(pid), e));
    }
    std::vector<pollfd> fds;
    // The cancellation is no longer watched after the kill: its pipe stays readable and would make
    // every poll return at once.
    const bool watch_cancel = cancel != nullptr && !killed && cancel->WaitFd() >= 0;
    if (watch_cancel) fds.push_back({cancel->WaitFd(), POLLIN, 0});
    if (pidfd >= 0) fds.push_back({pidfd, POLLIN, 0});
    for (const Copy& c : copies) {
      if (c.fd >= 0) fds.push_back({c.fd, POLLIN, 0});
    }
    // Without a descriptor for the child's end (or for the cancellation),
    // look again after a short while.
    const bool blind = pidfd < 0 || (cancel != nullptr && !killed && !watch_cancel);
    ::poll(fds.data(), fds.size(), blind ? 20 : -1);
    // One buffer per round, so a child that writes without pause cannot hold up the check for
    // cancellation.
    for (Copy& c : copies) {
      if (c.fd >= 0) c.Pump(false);
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  // What the child wrote before it ended is in the pipes; descendants that
  // still hold them are not waited for.
  for (Copy& c : copies) {
    if (c.fd >= 0) c.Pump(true);
  }
  ExitStatus exit;
  if (WIFEXITED(status)) {
    exit.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    exit.signal = WTERMSIG(status);
  }
  return exit;
}

}  // namespace

Result<ExitStatus> RunChild(const std::string& program, const std::vector<std::string>& argv, const ChildIO& io,
                            const Cancellation* cancel) {
  if (cancel != nullptr && cancel->Fired()) return Fail("start " + program + ": cancelled");
  SpawnSetup setup;
  if (!io.inherit_stdin) setup.NoInput();
  if (auto r = setup.Output(1, io.out, std::cout); !r) return Fail(r.error());
  if (auto r = setup.Output(2, io.err, std::cerr); !r) return Fail(r.error());

  std::vector<char*> args;
  // The pointers lead into argv's strings, which outlive the spawn call. The program's name is not
  // added: argv must already begin with the child's argument zero.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // A name without a slash is looked up in PATH; "./tool" or "/bin/tool" is used as it stands.
  const bool search = program.find('/') == std::string::npos;
  const int rc = search ? ::posix_spawnp(&pid, program.c_str(), setup.actions(), nullptr, args.data(), environ)
                        : ::posix_spawn(&pid, program.c_str(), setup.actions(), nullptr, args.data(), environ);
  // The spawn functions return the error number instead of setting errno.
  if (rc != 0) return Fail(SystemError("start", program, rc));
  setup.Started();
  return Await(pid, setup.copies(), cancel);
}

Result<std::string> ExecutableDir() {
  std::string buf(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) return Fail(SystemError("readlink", "/proc/self/exe", errno));
  // readlink cuts a long path silently, so a full buffer counts as too long: 4095 bytes pass, 4096
  // fail.
  if (static_cast<size_t>(n) >= buf.size()) {
    return Fail(SystemError("readlink", "/proc/self/exe", ENAMETOOLONG));
  }
  buf.resize(static_cast<size_t>(n));
  const size_t slash = buf.rfind('/');
  if (slash == std::string::npos) return Fail("executable path is not absolute: " + buf);
  // "/opt/bin/tool" gives "/opt/bin"; for "/tool" the slash itself is the folder, where substr
  // would give an empty string.
  return slash == 0 ? std::string("/") : buf.substr(0, slash);
}

}  // namespace tarnel::base
