// Comparing: the first result and its conflicts, the refusals of Compare,
// and the review rows it builds.
#include <gtest/gtest.h>

#include "interactive/session.h"
#include "support/rules_builders.h"
#include "support/session_files.h"

namespace tarnel::interactive {
namespace {

using tarnel::testing::MakeRule;
using tarnel::testing::OneProfileDatabase;
using tarnel::testing::SessionFiles;

rules::Database keyedItems() {
  return OneProfileDatabase("list", {MakeRule("item", "attribute", {"id"}), MakeRule("*", "name")});
}

std::unique_ptr<Session> open(const SessionFiles& files) {
  auto s = Session::New(files.options);
  EXPECT_TRUE(s.has_value()) << s.error().message;
  return s ? std::move(*s) : nullptr;
}

TEST(Compare, ACleanMergeGivesTheResultAndNoConflicts) {
  SessionFiles files("<list>\n  <item id='1'>a</item>\n  <item id='2'>b</item>\n</list>\n",
                     "<list>\n  <item id='1'>A</item>\n  <item id='2'>b</item>\n</list>\n",
                     "<list>\n  <item id='1'>a</item>\n  <item id='2'>B</item>\n</list>\n", keyedItems());
  auto s = open(files);
  ASSERT_TRUE(s);
  auto [state, error] = s->Compare();
  ASSERT_FALSE(error) << error->message;
  EXPECT_EQ(state.Phase, "compared");
  EXPECT_TRUE(state.CanSave);
  EXPECT_TRUE(state.Conflicts.empty());
  EXPECT_EQ(state.Changes, 2);  // the two items; their parent's start tags stay
}

}  // namespace
}  // namespace tarnel::interactive

namespace tarnel::interactive {
namespace {

// Two equal items that no rule can tell apart, and a line each side may
// change.
std::string unkeyed(std::string_view title, std::string_view note) {
  return "<list>\n  <title>" + std::string(title) +
         "</title>\n  <item><v>1</v></item>\n  <item><v>1</v></item>\n"
         "  <note>" +
         std::string(note) + "</note>\n</list>\n";
}

rules::Database namesOnly() { return OneProfileDatabase("list", {MakeRule("*", "name")}); }

TEST(CompareAsText, CleanLinesGiveTheResultAndASaveWhereNoRuleFits) {
  SessionFiles files(unkeyed("t", "n"), unkeyed("T", "n"), unkeyed("t", "N"), namesOnly());
  auto s = open(files);
  ASSERT_TRUE(s);
  auto [refused, error] = s->Compare();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message, "сначала настройте все недостающие правила");

  auto [state, failure] = s->CompareAsText();
  ASSERT_FALSE(failure) << failure->message;
  EXPECT_TRUE(state.AsText);
  EXPECT_TRUE(state.Conflicts.empty());
  ASSERT_TRUE(state.CanSave);
  ASSERT_TRUE(s->Save("merged")) << "a save where the rules are not ready";
  EXPECT_EQ(tarnel::testing::ReadText(files.options.Output), unkeyed("T", "N"));
}

TEST(CompareAsText, LinesBothSidesChangedAreOneConflictOnTheRootUntilDecided) {
  SessionFiles files(unkeyed("t", "n"), unkeyed("L", "n"), unkeyed("R", "n"), namesOnly());
  auto s = open(files);
  ASSERT_TRUE(s);
  auto [state, error] = s->CompareAsText();
  ASSERT_FALSE(error) << error->message;
  ASSERT_EQ(state.Conflicts.size(), 1u);
  EXPECT_EQ(state.Conflicts[0].TargetID, "root");
  EXPECT_EQ(state.Conflicts[0].Path, "/");
  EXPECT_FALSE(state.CanSave);

  // The text typed for the root settles the document; the next merge
  // still runs by lines.
  auto [decided, failure] = s->Resolve(NodeDecision{"root", "xml", unkeyed("LR", "n")});
  ASSERT_FALSE(failure) << failure->message;
  EXPECT_TRUE(decided.Conflicts.empty());
  EXPECT_TRUE(decided.CanSave);
  EXPECT_EQ(decided.Decisions, 1);

  // Preparing the rules again ends the merge by lines.
  auto reloaded = s->Reload();
  ASSERT_TRUE(reloaded);
  EXPECT_FALSE(reloaded->AsText);
  EXPECT_EQ(s->Compare().second->message, "сначала настройте все недостающие правила");
}

}  // namespace
}  // namespace tarnel::interactive
