// Matching one group's siblings by content for the session, on real files:
// the group's status, the comparison it lets through, and what it never
// touches (the rules files) or allows (a choice once the comparison runs).
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "interactive/session.h"
#include "support/rules_builders.h"
#include "support/session_files.h"

namespace tarnel::interactive {
namespace {

using tarnel::testing::EmptyDatabase;
using tarnel::testing::ReadText;
using tarnel::testing::SessionFiles;

// Executions with neither an id nor a leaf that tells them apart, and two
// identical profiles: no rule identifies either group. Local edits the
// second execution, remote the first.
const char kBase[] =
    "<project><plugins>"
    "<plugin><artifactId>a</artifactId><executions>"
    "<execution><phase>p</phase><goals><goal>x</goal></goals></execution>"
    "<execution><phase>p</phase><goals><goal>y</goal></goals></execution>"
    "</executions></plugin>"
    "<plugin><artifactId>b</artifactId></plugin>"
    "</plugins><profiles><profile/><profile/></profiles></project>";
// Differs from kBase only by the inherited element in the second execution.
const char kLocal[] =
    "<project><plugins>"
    "<plugin><artifactId>a</artifactId><executions>"
    "<execution><phase>p</phase><goals><goal>x</goal></goals></execution>"
    "<execution><phase>p</phase><goals><goal>y</goal></goals><inherited>true</inherited></execution>"
    "</executions></plugin>"
    "<plugin><artifactId>b</artifactId></plugin>"
    "</plugins><profiles><profile/><profile/></profiles></project>";
// Differs from kBase only by the goal z in the first execution, so the two sides change different
// elements and a merge that pairs the executions rightly keeps both edits.
const char kRemote[] =
    "<project><plugins>"
    "<plugin><artifactId>a</artifactId><executions>"
    "<execution><phase>p</phase><goals><goal>x</goal><goal>z</goal></goals></execution>"
    "<execution><phase>p</phase><goals><goal>y</goal></goals></execution>"
    "</executions></plugin>"
    "<plugin><artifactId>b</artifactId></plugin>"
    "</plugins><profiles><profile/><profile/></profiles></project>";
const char kExecution[] = "/{}project/{}plugins/{}plugin/{}executions/{}execution";
const char kProfile[] = "/{}project/{}profiles/{}profile";
const char kPlugin[] = "/{}project/{}plugins/{}plugin";

// A failure is recorded without ending the test, and the caller gets null; each test therefore
// checks the result with ASSERT_NE before using it. The error message is evaluated only when the
// expectation fails.
std::unique_ptr<Session> open(const Options& options) {
  auto s = Session::New(options);
  EXPECT_TRUE(s.has_value()) << s.error().message;
  return s ? std::move(*s) : nullptr;
}

// Takes the first group with this path. A path not in the report gives a text that is no status,
// so the failed comparison names the path. The state must carry a Report.
std::string statusOf(const State& s, std::string_view path) {
  for (const prepare::Group& g : s.Report->Groups) {
    if (g.Path == path) return g.Status;
  }
  return "no group " + std::string(path);
}

// An empty string stands for no error, so comparing with "" prints the actual message when a call
// fails unexpectedly.
std::string errorOf(const std::pair<State, std::optional<base::Error>>& outcome) {
  return outcome.second ? outcome.second->message : "";
}

// Two groups start out missing. Choosing one must leave the other blocking Compare, and choosing
// both must carry the session through to a saved merge.
TEST(SessionMatchByContent, EachChosenGroupAloneUntilNoneBlocksTheComparison) {
  SessionFiles f(kBase, kLocal, kRemote, EmptyDatabase());
  auto s = open(f.options);
  ASSERT_NE(s, nullptr);
  const std::string rulesAtStart = ReadText(f.options.Rules);

  auto first = s->MatchByContent(kExecution);
  ASSERT_EQ(errorOf(first), "");
  EXPECT_EQ(statusOf(first.first, kExecution), "content");
  EXPECT_EQ(statusOf(first.first, kProfile), "missing");
  EXPECT_EQ(first.first.Report->Missing, 1);
  EXPECT_FALSE(first.first.Report->Ready);
  // One group is still missing, so the refused comparison must leave the session in the rules
  // step, where the next choice is still allowed.
  EXPECT_EQ(errorOf(s->Compare()), "сначала настройте все недостающие правила");

  auto second = s->MatchByContent(kProfile);
  ASSERT_EQ(errorOf(second), "");
  EXPECT_TRUE(second.first.Report->Ready);
  // The choice is the session's: it outlives reading the rules again, and
  // the rules files never hear of it.
  auto reloaded = s->Reload();
  ASSERT_TRUE(reloaded.has_value()) << reloaded.error().message;
  EXPECT_EQ(statusOf(*reloaded, kExecution), "content");
  EXPECT_TRUE(reloaded->Report->Ready);
  EXPECT_EQ(ReadText(f.options.Rules), rulesAtStart);

  auto compared = s->Compare();
  ASSERT_EQ(errorOf(compared), "");
  ASSERT_TRUE(compared.first.CanSave);
  ASSERT_TRUE(s->Save("merged").has_value());
  const std::string out = ReadText(f.options.Output);
  // Each search string spans the end of one execution's goals: z must directly follow x with no
  // inherited element after the goals, and inherited must follow the goals that end with y. An
  // edit that landed on the wrong execution would fail one of them.
  EXPECT_NE(out.find("<goal>x</goal><goal>z</goal></goals></execution>"), std::string::npos) << out;
  EXPECT_NE(out.find("<goal>y</goal></goals><inherited>true</inherited>"), std::string::npos) << out;
}

// Only the execution group is chosen at first, which leaves the profile group as the one missing.
// That count of 1 is what each refusal below must preserve.
TEST(SessionMatchByContent, RefusalsLeaveTheSessionAsItWas) {
  SessionFiles f(kBase, kLocal, kRemote, EmptyDatabase());
  auto s = open(f.options);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(errorOf(s->MatchByContent(kExecution)), "");
  // All but the first row name groups that exist but whose status is no longer missing, whether
  // through a rule, through the earlier choice or as the root; they share one error.
  const struct {
    const char* name;
    std::string path;
    const char* error;
  } cases[] = {
      {"a path of no group", "/{}project/{}nothing", "узел не найден"},
      {"a group its rule identifies", kPlugin, "у группы уже есть способ сопоставления"},
      {"a group already chosen", kExecution, "у группы уже есть способ сопоставления"},
      {"the root", "/{}project", "у группы уже есть способ сопоставления"},
  };
  for (const auto& c : cases) {
    auto refused = s->MatchByContent(c.path);
    EXPECT_EQ(errorOf(refused), c.error) << c.name;
    EXPECT_EQ(refused.first.Report->Missing, 1) << c.name;
  }

  // Choosing the last missing group lets the comparison run, which moves the session out of the
  // rules step.
  ASSERT_EQ(errorOf(s->MatchByContent(kProfile)), "");
  ASSERT_EQ(errorOf(s->Compare()), "");
  // This group is also already matched, but the phase is tested before the group is looked up, so
  // the error is about the comparison.
  auto late = s->MatchByContent(kProfile);
  EXPECT_EQ(errorOf(late), "сопоставление по содержимому выбирается до сравнения");
  EXPECT_EQ(late.first.Phase, "compared");
}

// The remote file changes on disk after a comparison. Reread must analyse and compare again with
// the choices made earlier, as no further MatchByContent call follows.
TEST(SessionMatchByContent, TheChoiceOutlivesRereadingTheFiles) {
  SessionFiles f(kBase, kLocal, kRemote, EmptyDatabase());
  auto s = open(f.options);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(errorOf(s->MatchByContent(kExecution)), "");
  ASSERT_EQ(errorOf(s->MatchByContent(kProfile)), "");
  ASSERT_EQ(errorOf(s->Compare()), "");
  std::string remote = kRemote;
  // 14 is the length of the replaced element: 6 for the opening tag, 1 for z and 7 for the closing
  // tag.
  remote.replace(remote.find("<goal>z</goal>"), 14, "<goal>w</goal>");
  tarnel::testing::WriteText(f.options.Remote, remote);

  auto reread = s->Reread();
  ASSERT_TRUE(reread.has_value()) << reread.error().message;
  // With the choices lost, both groups would be missing again and the comparison would be refused
  // as it is before any choice.
  EXPECT_EQ(reread->Phase, "compared");
  EXPECT_EQ(statusOf(*reread, kExecution), "content");
  EXPECT_TRUE(reread->CanSave);
}

// No group is chosen by hand here: the Relaxed option alone must give both unidentified groups the
// content status.
TEST(SessionMatchByContent, ARelaxedSessionMatchesEveryUnidentifiedGroupAfterStoringLearnedRules) {
  // The plugin's rule is learned and stored at the start; the analysis
  // after it infers nothing and must still let the groups match by content.
  SessionFiles f(kBase, kLocal, kRemote, EmptyDatabase());
  f.options.Relaxed = true;
  // Read before the session opens, because opening it is what writes the learned rule to this
  // file.
  const std::string rulesBefore = ReadText(f.options.Rules);
  auto s = open(f.options);
  ASSERT_NE(s, nullptr);
  EXPECT_NE(ReadText(f.options.Rules), rulesBefore);
  // Opening returns a session and no State, so the report is taken from the marshaled form, where
  // fields are looked up by name.
  auto text = s->MarshaledState();
  ASSERT_TRUE(text.has_value());
  const base::Json report = base::ParseJSON(*text)->at("Report");
  EXPECT_EQ(report["Ready"], true);
  for (const base::Json& g : report["Groups"]) {
    if (g["Path"] == kExecution || g["Path"] == kProfile) {
      EXPECT_EQ(g["Status"], "content") << g["Path"];
    }
  }
}

}  // namespace
}  // namespace tarnel::interactive
