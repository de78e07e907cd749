// The three versions git keeps in the index for a file its merge left
// conflicted: stage 1 the common ancestor, 2 ours, 3 theirs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "gitdriver/git_runner.h"

namespace tarnel::gitdriver {

struct Stages {
  std::string path;                          // from the top of the work tree
  std::optional<std::string> base;           // none when both sides added the file
  std::optional<std::string> local, remote;  // none when that side deleted it
};

// ConflictedStages reads the stages of every conflicted file that pathspec
// (a path as the user typed it, relative to the current folder) names, in
// git's order; empty when none is conflicted.
Result<std::vector<Stages>> ConflictedStages(const GitRunner& git, const std::string& pathspec);

}  // namespace tarnel::gitdriver
