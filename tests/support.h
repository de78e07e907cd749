// Helpers for end-to-end tests: the shared temporary folder, small file
// helpers, and running a real program with its output and exit code captured.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>

#include "support/temp_dir.h"

extern char** environ;

namespace tarnel::e2e {

using tarnel::testing::TempDir;

// Whether this build (the tests' and the programs' alike) runs under
// AddressSanitizer, where a memory limit (RLIMIT_AS) cannot be used and an
// allocation that fails is fatal unless the allocator may return null.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// Whether this build has the desktop programs (tarnel-ui, tarnel-select).
inline constexpr bool kDesktopBuilt = TARNEL_DESKTOP;

inline void WriteText(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << data;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

inline bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

inline std::string Program(const std::string& name) { return std::string(TARNEL_BIN_DIR) + "/" + name; }

// How RunProgram starts a program, beyond its arguments.
struct RunOptions {
  std::string cwd;               // the working folder; empty: the test's own
  std::vector<std::string> env;  // "NAME=value" entries added to the test's environment, replacing the same names
  size_t memoryLimit = 0;        // the program's address-space limit (RLIMIT_AS) in bytes; 0: none
};

// RunProgram starts program with args (argv[0] is added), standard input from
// /dev/null, and captures standard output and error through files.
inline Outcome RunProgram(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
  TempDir io;
  const std::string outPath = io / "out", errPath = io / "err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  // A limit is set by a shell that then becomes the program.
  std::string path = program;
  std::vector<std::string> argvStore = {program};
  if (options.memoryLimit > 0) {
    path = "/bin/sh";
    argvStore = {"sh", "-c", "ulimit -v " + std::to_string(options.memoryLimit / 1024) + " && exec \"$0\" \"$@\"",
                 program};
  }
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const std::string& mine : options.env) {
      if (entry.substr(0, entry.find('=') + 1) == mine.substr(0, mine.find('=') + 1)) replaced = true;
    }
    if (!replaced) envStore.push_back(entry);
  }
  envStore.insert(envStore.end(), options.env.begin(), options.env.end());
  std::vector<char*> envp;
  for (std::string& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  Outcome outcome;
  pid_t pid = 0;
  if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  outcome.out = ReadText(outPath);
  outcome.err = ReadText(errPath);
  return outcome;
}

inline Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::string& cwd = "") {
  return RunProgram(program, args, RunOptions{cwd, {}, 0});
}

}  // namespace tarnel::e2e
