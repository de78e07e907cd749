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
