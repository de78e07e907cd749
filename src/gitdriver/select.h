// The decision for one file that git hands to the merge driver: keep the local
// version, take the remote version whole, or run the structural merge. It is
// made from the policy, the two versions and, where needed, git history:
//   - keep-local-files, and identical versions, keep local;
//   - files that are neither listed as eligible nor differ only in an allowed
//     combination of attributes are merged;
//   - on a supplier branch local is kept; a prefer-remote-paths fragment takes
//     remote;
//   - otherwise the remote label decides: a supplier branch named directly, or
//     a commit on a supplier branch's first-parent line, takes remote; any
//     other label, or one that does not resolve, is merged;
//   - while git replays commits (rebase, cherry-pick, revert), a whole-file
//     decision between different versions gives way to the merge.
// Each decision carries a one-line reason and the list of steps taken; both
// are in Russian and reach the user as written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "gitdriver/git_runner.h"
#include "gitdriver/policy.h"

namespace tarnel::gitdriver {

enum class Decision { RunMerge = 0, KeepLocal = 1, TakeRemote = 2 };

struct Report {
  std::string Reason;              // one line, or empty
  std::vector<std::string> Steps;  // in the order they were taken
  // When set, a commit found on the lines of several supplier branches is
  // attributed to one of them, at one more git call per branch.
  bool Detailed = false;

  void trace(std::string step) { Steps.push_back(std::move(step)); }
};

// SelectWithReport decides with the real git in the current directory. path
// is git's name of the file (%P), remoteLabel git's label of the other side
// (%Y). The report is filled even when an error is returned: its steps show
// how far the decision went. A whole-file decision made during a replay is
// turned into RunMerge (keepReplayedChange), which adds the error "cannot
// locate the Git directory: %s (%v)" when git cannot be run.
Result<Decision> SelectWithReport(const Policy& policy, std::string_view path, std::string_view remoteLabel,
                                  std::string_view local, std::string_view remote, bool detailed, Report& report);

// selectWithGitReport is the same decision with git reached through runner.
// Errors: "cannot determine current Git branch: %s (%v)", "cannot list
// supplier branches: %s (%v)", "cannot check supplier first-parent history:
// %s (%v)", and the start error of git for the two rev-parse calls. Any other
// git failure leads to RunMerge with its reason.
Result<Decision> selectWithGitReport(const Policy& policy, std::string_view path, std::string_view remoteLabel,
                                     std::string_view local, std::string_view remote, const GitRunner& runner,
                                     Report& report);

}  // namespace tarnel::gitdriver
