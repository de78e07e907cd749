/*
 * Runs git as a child process and collects its exit code and both outputs. RunGit creates two
 * pipes, spawns the child with them as standard output and error, closes its own write ends,
 * drains both pipes to their end and only then waits for the child. That order matters: waiting
 * before draining could hang on a child blocked by a full pipe. GitIn wraps this with a fixed
 * directory as a GitRunner.
 */
#include "gitdriver/git_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <sys/wait.h>

#include "base/files.h"

extern char** environ;

namespace tarnel::gitdriver {

namespace {

Error startError(int errnum) { return base::SystemError("start", "git", errnum); }

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Reads both pipes until each reaches its end, so that a child filling one
// of them while we wait on the other cannot block.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  struct pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  char buf[1 << 15];
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event counts, not only POLLIN: a closed write end can show up as POLLHUP alone, and
      // the read then returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll ignores a negative descriptor, so a finished pipe drops out of the set while the
        // other is still read.
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

Result<GitRun> RunGit(const std::string& dir, const std::vector<std::string>& args) {
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  // O_CLOEXEC keeps the original pipe ends out of the child; the copies dup2 makes on 1 and 2 lack
  // the flag and stay open.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return Fail(startError(errno));
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    const int e = errno;
    closeFd(out_pipe[0]);
    closeFd(out_pipe[1]);
    return Fail(startError(e));
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());

  // The child starts with default signal handling and an empty mask, whatever
  // the caller has installed.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argv_storage;
  argv_storage.reserve(args.size() + 1);
  argv_storage.push_back("git");
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  // argv points into argv_storage, which therefore must not change until posix_spawnp has
  // returned.
  std::vector<char*> argv;
  for (std::string& a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, "git", &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // While the parent still held these write ends, drain would never see the end of the pipes.
  closeFd(out_pipe[1]);
  closeFd(err_pipe[1]);
  // posix_spawnp returns the error number itself instead of setting errno; a dir that does not
  // exist is reported this way too.
  if (spawned != 0) {
    closeFd(out_pipe[0]);
    closeFd(err_pipe[0]);
    return Fail(startError(spawned));
  }

  GitRun run;
  drain(out_pipe[0], err_pipe[0], run.out, run.err);
  closeFd(out_pipe[0]);
  closeFd(err_pipe[0]);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Fail(base::SystemError("wait for", "git", errno));
  }
  if (WIFSIGNALED(status)) return Fail("git ended by signal " + std::to_string(WTERMSIG(status)));
  run.code = WEXITSTATUS(status);
  return run;
}

GitRunner GitIn(std::string dir) {
  return [dir = std::move(dir)](const std::vector<std::string>& args) { return RunGit(dir, args); };
}

}  // namespace tarnel::gitdriver
