/*
 * Tests the replay check against real temporary folders that stand in for the git directory, while
 * a fake runner supplies git's answer and counts the calls. The tests cover each marker with both
 * whole-file decisions, the cases that must not ask git at all, a repository without a replay, a
 * git that cannot start, and a relative directory name.
 */
#include "gitdriver/replay.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tarnel::gitdriver {
namespace {

// A git that only answers `rev-parse --git-dir`, with the given run, and
// counts how often it was asked.
struct GitDirOnly {
  Result<GitRun> answer;
  int calls = 0;

  // The returned function keeps a pointer to this object, so the object must outlive it. Any
  // command other than the expected one fails the test, and the same answer is given however often
  // it is asked.
  GitRunner runner() {
    return [this](const std::vector<std::string>& args) -> Result<GitRun> {
      ++calls;
      EXPECT_EQ(args, (std::vector<std::string>{"rev-parse", "--git-dir"}));
      return answer;
    };
  }
};

// A git directory with one marker, a file or a folder as git makes it.
void mark(const testing::TempDir& gitDir, const std::string& marker) {
  // Names ending in _HEAD become files holding a hash, the rest folders. The lookup tests only for
  // existence, so the kind does not affect the result.
  if (marker.ends_with("_HEAD")) {
    std::ofstream(gitDir / marker) << "0123456789abcdef0123456789abcdef01234567\n";
  } else {
    std::filesystem::create_directory(gitDir / marker);
  }
}

TEST(Replay, EveryMarkerTurnsAWholeFileDecisionIntoTheMerge) {
  for (const std::string marker : {"rebase-merge", "rebase-apply", "sequencer", "CHERRY_PICK_HEAD", "REVERT_HEAD"}) {
    for (const Decision decided : {Decision::KeepLocal, Decision::TakeRemote}) {
      // Ten combinations run through the same assertions; the trace adds marker and decision to a
      // failure message.
      SCOPED_TRACE(marker + " " + std::to_string(static_cast<int>(decided)));
      // A new folder for each combination keeps the marker of an earlier round from being found
      // first.
      testing::TempDir gitDir;
      mark(gitDir, marker);
      // git ends its output with a line break, and the path is usable only once that is trimmed.
      GitDirOnly git{GitRun{0, gitDir.path() + "\n", ""}};
      Report report;
      report.Reason = "файл из списка keep-local-files";
      const auto decision = keepReplayedChange(decided, "<a/>", "<b/>", git.runner(), report);
      ASSERT_TRUE(decision.has_value()) << decision.error().message;
      EXPECT_EQ(*decision, Decision::RunMerge);
      const std::string result = decided == Decision::KeepLocal ? "оставлен local" : "выбрана remote";
      // The new reason must name the result that was given up and still carry the original reason
      // in parentheses.
      EXPECT_EQ(report.Reason,
                "идёт rebase/cherry-pick: XML-слияние вместо \"" + result + "\" (файл из списка keep-local-files)");
      ASSERT_EQ(report.Steps.size(), 1u);
      EXPECT_EQ(report.Steps[0], "Идёт rebase/cherry-pick (\"" + (gitDir / marker) +
                                     "\"): local — ветка, на которую переносятся коммиты, remote — переносимый "
                                     "коммит");
    }
  }
}

// A replay marker is present here, so an unchanged decision cannot be explained by the absence of
// a replay. The call count shows that git was not even asked.
TEST(Replay, DecisionsThatLoseNothingStandWithoutAskingGit) {
  testing::TempDir gitDir;
  mark(gitDir, "rebase-merge");
  const struct {
    std::string name;
    Decision decided;
    std::string local, remote;
  } cases[] = {
      {"identical sides kept", Decision::KeepLocal, "<a/>", "<a/>"},
      {"merge already", Decision::RunMerge, "<a/>", "<b/>"},
  };
  for (const auto& c : cases) {
    GitDirOnly git{GitRun{0, gitDir.path(), ""}};
    Report report;
    report.Reason = "reason";
    const auto decision = keepReplayedChange(c.decided, c.local, c.remote, git.runner(), report);
    ASSERT_TRUE(decision.has_value()) << c.name;
    EXPECT_EQ(*decision, c.decided) << c.name;
    EXPECT_EQ(report.Reason, "reason") << c.name;
    EXPECT_EQ(git.calls, 0) << c.name;
  }
}

TEST(Replay, NoReplayLeavesTheDecision) {
  testing::TempDir gitDir;
  // State of other operations is no replay: a merge, a bisect, a leftover
  // original head.
  for (const std::string other : {"MERGE_HEAD", "BISECT_LOG", "ORIG_HEAD"}) mark(gitDir, other);
  // Both answers must lead to the same result by different ways: in the first the folder is
  // searched and holds no replay marker, in the second the exit code 128 ends the search before
  // any path is built.
  const struct {
    std::string name;
    Result<GitRun> answer;
  } cases[] = {
      {"clean repository", GitRun{0, gitDir.path() + "\n", ""}},
      {"outside any repository", GitRun{128, "", "fatal: not a git repository"}},
  };
  for (const auto& c : cases) {
    GitDirOnly git{c.answer};
    Report report;
    report.Reason = "поставщик local, ветка \"main\"";
    const auto decision = keepReplayedChange(Decision::KeepLocal, "<a/>", "<b/>", git.runner(), report);
    ASSERT_TRUE(decision.has_value()) << c.name;
    EXPECT_EQ(*decision, Decision::KeepLocal) << c.name;
    EXPECT_EQ(report.Reason, "поставщик local, ветка \"main\"") << c.name;
    EXPECT_TRUE(report.Steps.empty()) << c.name;
    // One call proves that the decision stood because of git's answer and not because the check
    // was skipped.
    EXPECT_EQ(git.calls, 1) << c.name;
  }
}

TEST(Replay, GitThatCannotRunIsAnError) {
  GitDirOnly git{Fail("start git: No such file or directory")};
  Report report;
  const auto decision = keepReplayedChange(Decision::TakeRemote, "<a/>", "<b/>", git.runner(), report);
  ASSERT_FALSE(decision.has_value());
  // The two spaces are part of the message: the place for git's own text stays empty when git
  // never ran.
  EXPECT_EQ(decision.error().message, "cannot locate the Git directory:  (start git: No such file or directory)");
}

TEST(Replay, RelativeGitDirectoryIsReadFromTheCurrentFolder) {
  // git prints ".git" when run at the top of the work tree, as for the driver.
  testing::TempDir top;
  std::filesystem::create_directories(top / ".git/rebase-apply");
  const std::filesystem::path before = std::filesystem::current_path();
  // The current folder belongs to the whole process, so it is changed only around the one call
  // that needs it.
  std::filesystem::current_path(top.path());
  GitDirOnly git{GitRun{0, ".git\n", ""}};
  const auto marker = replayMarker(git.runner());
  // Restored before the assertions, since a failing ASSERT leaves the test at once and later tests
  // would then run in the wrong folder.
  std::filesystem::current_path(before);
  ASSERT_TRUE(marker.has_value());
  EXPECT_EQ(*marker, ".git/rebase-apply");
}

}  // namespace
}  // namespace tarnel::gitdriver
