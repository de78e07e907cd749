/*
 * Overrides a finished whole-file decision when git is in the middle of replaying commits. It asks
 * git for its directory, looks there for the marker files and folders of a replay, and if one is
 * found replaces the decision with the structural merge, recording why in the report. The caller
 * must have set the report's reason already, because the new one quotes it.
 */
#include "gitdriver/replay.h"

#include <filesystem>

#include "base/quote.h"
#include "base/text.h"

namespace tarnel::gitdriver {

namespace {

// What git leaves in its directory while it replays: the two rebase
// back-ends, a cherry-pick or revert of several commits, and one stopped on
// a conflict.
constexpr const char* kReplayMarkers[] = {"rebase-merge", "rebase-apply", "sequencer", "CHERRY_PICK_HEAD",
                                          "REVERT_HEAD"};

std::string_view decidedResult(Decision decision) {
  return decision == Decision::KeepLocal ? "оставлен local" : "выбрана remote";
}

}  // namespace

Result<std::string> replayMarker(const GitRunner& runner) {
  auto run = runner({"rev-parse", "--git-dir"});
  if (!run) return Fail("cannot locate the Git directory:  (" + run.error().message + ")");
  // A non-zero exit is read as being outside any repository, where nothing can be replayed.
  if (run->code != 0) return std::string();
  const std::filesystem::path gitDir(std::string(base::TrimSpace(run->out)));
  for (const char* marker : kReplayMarkers) {
    // The overload with an error code returns false instead of throwing, so a check that fails
    // counts as no marker.
    std::error_code ec;
    if (std::filesystem::exists(gitDir / marker, ec)) return (gitDir / marker).string();
  }
  return std::string();
}

Result<Decision> keepReplayedChange(Decision decision, std::string_view local, std::string_view remote,
                                    const GitRunner& runner, Report& report) {
  if (decision == Decision::RunMerge || local == remote) return decision;
  auto marker = replayMarker(runner);
  if (!marker) return Fail(marker.error());
  if (marker->empty()) return decision;
  report.trace("Идёт rebase/cherry-pick (" + base::Quote(*marker) +
               "): local — ветка, на которую переносятся коммиты, remote — переносимый коммит");
  // The old reason is read before the assignment, so it survives in the parentheses.
  report.Reason = "идёт rebase/cherry-pick: XML-слияние вместо " + base::Quote(decidedResult(decision)) + " (" +
                  report.Reason + ")";
  return Decision::RunMerge;
}

}  // namespace tarnel::gitdriver
