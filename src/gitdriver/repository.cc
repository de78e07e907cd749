/*
 * Each question is one git call whose output loses its line end; TopLevel passes failures on,
 * while the other two functions fall back to a usable default.
 */
#include "gitdriver/repository.h"

namespace tarnel::gitdriver {

namespace {

// Strips line ends but not spaces, which may belong to a folder name.
std::string trimLineEnd(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

}  // namespace

Result<std::string> TopLevel(const GitRunner& git) {
  auto run = git({"rev-parse", "--show-toplevel"});
  if (!run) return Fail(run.error());
  if (run->code != 0) return Fail(trimLineEnd(run->err));
  const std::string top = trimLineEnd(run->out);
  // A bare repository or a git folder has no top: rev-parse prints nothing.
  if (top.empty()) return Fail("not inside a work tree");
  return top;
}

std::string RepositoryRulesPath(const GitRunner& git) {
  auto top = TopLevel(git);
  return top ? *top + "/" + kRepositoryRules : std::string(kRepositoryRules);
}

std::string ConflictStyle(const GitRunner& git) {
  auto run = git({"config", "--get", "merge.conflictStyle"});
  // git config --get exits with 1 for an unset key, so unset and failed both give empty.
  if (!run || run->code != 0) return "";
  const std::string style = trimLineEnd(run->out);
  return style == "merge" || style == "diff3" || style == "zdiff3" ? style : "";
}

}  // namespace tarnel::gitdriver
