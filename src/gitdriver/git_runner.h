// Running git as a child process with its output captured. The decision
// procedure consults history only through a GitRunner, so tests can script
// git's answers and the driver uses the real executable.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/error.h"

namespace tarnel::gitdriver {

// What one finished git run produced: its exit code and both outputs, whole.
struct GitRun {
  int code = 0;
  std::string out;
  std::string err;
};

// RunGit starts the "git" found on PATH with args, in dir (the current
// directory when empty), with standard input not connected, and waits for it.
// Fails only when git cannot be started ("start git: <reason>") or does not
// end with an exit code ("git ended by signal <n>").
Result<GitRun> RunGit(const std::string& dir, const std::vector<std::string>& args);

// A git runner: the arguments after "git" in, the run out.
using GitRunner = std::function<Result<GitRun>(const std::vector<std::string>& args)>;

// GitIn is the real runner bound to a directory ("" for the current one).
GitRunner GitIn(std::string dir);

}  // namespace tarnel::gitdriver
