// Where the repository being merged keeps what the driver reads from it. Git
// runs merge drivers from the top of the work tree, but `tarnel solve` and
// hand-run drivers may start anywhere inside it, so the top is asked of git.
#pragma once

#include <string>

#include "base/error.h"
#include "gitdriver/git_runner.h"

namespace tarnel::gitdriver {

// The repository's own rules, committed beside its files: the same three
// inputs then merge alike on every machine.
inline constexpr char kRepositoryRules[] = ".tarnel/rules.xml";

// TopLevel is the work tree's top folder (`git rev-parse --show-toplevel`).
// Fails with git's message outside a work tree, or when git cannot start.
Result<std::string> TopLevel(const GitRunner& git);

// RepositoryRulesPath is kRepositoryRules under the top folder, or relative
// to the current folder when there is no work tree.
std::string RepositoryRulesPath(const GitRunner& git);

// ConflictStyle is merge.conflictStyle when it names a style the merge
// writes ("merge", "diff3", "zdiff3"), else empty.
std::string ConflictStyle(const GitRunner& git);

}  // namespace tarnel::gitdriver
