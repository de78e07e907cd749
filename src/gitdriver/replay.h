// While git replays commits (rebase, cherry-pick, revert, am), the sides it
// hands the driver are swapped against a merge: "ours" (%A) is the branch
// being built, the upstream, and "theirs" (%B) is the commit being replayed.
// A policy that keeps local or takes one side whole would then drop a change
// without a conflict, so during a replay such a decision gives way to the
// structural merge. Identical sides lose nothing and stay as decided.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "gitdriver/git_runner.h"
#include "gitdriver/select.h"

namespace tarnel::gitdriver {

// replayMarker is the state git keeps while it replays commits, as found in
// the git directory that `git rev-parse --git-dir` names (for example
// ".git/rebase-merge"), or empty when nothing is being replayed or the
// current directory is in no repository. Fails only when git cannot be run:
// "cannot locate the Git directory: %s (%v)".
Result<std::string> replayMarker(const GitRunner& runner);

// keepReplayedChange turns a whole-file decision that would lose one side
// into RunMerge while a replay is in progress, with a step and a reason that
// say so; any other decision is returned as it is, without a git call.
Result<Decision> keepReplayedChange(Decision decision, std::string_view local, std::string_view remote,
                                    const GitRunner& runner, Report& report);

}  // namespace tarnel::gitdriver
