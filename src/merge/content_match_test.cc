// Merges of siblings that no key tells apart, matched by content and order:
// everywhere in a relaxed merge, or where a strict merge was asked to.
#include "merge/content_match.h"

#include <gtest/gtest.h>

#include "merge/driver.h"
#include "merge/test_util.h"
#include "xmltree/parse.h"

namespace tarnel::merge {
namespace {

using testing::MergeCase;

// Merges one case relaxed and checks conflicts and data together. It returns void because
// ASSERT_TRUE leaves the function on failure, which here ends this case and lets the next one run.
void runRelaxed(const MergeCase& c) {
  SCOPED_TRACE(c.name);
  auto result = MergeWithPendingConflicts(c.base, c.local, c.remote, c.db, {}, Options{.Relaxed = true});
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(testing::ConflictLines(result->Conflicts), c.conflicts);
  // A merge with conflicts returns before Data is filled, so a conflicting case must leave it
  // empty, whatever its data field says.
  EXPECT_EQ(result->Data, c.conflicts.empty() ? c.data : "");
}

TEST(ContentMatch, Merges) {
  // With no rules given, nothing in the database names a key for g.
  const rules::Database none = tarnel::testing::EmptyDatabase();
  // In the first case local's second group is identical to base's and becomes an anchor. The first
  // group, alone in the gap before it, shares two atoms of 2 and 3, so its similarity is 2*2/5 =
  // 0.8, above the threshold of 0.5. In the third case local's x, y, z share nothing with a, b, so
  // base's group counts as deleted, while remote's edit of it still matches at 0.8.
  const MergeCase cases[] = {
      {"each side edits another group; each edit lands on its own group", "<r><g><a/><b/></g><g><c/><d/></g></r>",
       "<r><g><a/><b/><x/></g><g><c/><d/></g></r>", "<r><g><a/><b/></g><g><c/><d/><y/></g></r>", none,
       "<r><g><a/><b/><x/></g><g><c/><d/><y/></g></r>", ""},
      {"an unchanged group is matched though an edited one stands before it",
       "<r><g k='1'><a/></g><g k='2'><b/></g></r>", "<r><g k='1'><a/><n/></g><g k='2'><b/></g></r>",
       "<r><g k='1'><a/></g><g k='2'><b/><m/></g></r>", none, "<r><g k='1'><a/><n/></g><g k='2'><b/><m/></g></r>", ""},
      {"a group made over is a deletion and an addition: remote's edit of it conflicts",
       "<r><g><a/><b/></g><g><c/></g></r>", "<r><g><x/><y/><z/></g><g><c/></g></r>",
       "<r><g><a/><b/><e/></g><g><c/></g></r>", none, "", "/{}r/{}g: local deletion conflicts with remote edit\n"},
      {"the same group added by both sides is one addition", "<r><g><a/></g></r>", "<r><g><a/></g><g><n/></g></r>",
       "<r><g><a/></g><g><n/></g></r>", none, "<r><g><a/></g><g><n/></g></r>", ""},
      {"different groups added at one place: local's first", "<r><g><a/></g></r>", "<r><g><a/></g><g><l/></g></r>",
       "<r><g><a/></g><g><m/></g></r>", none, "<r><g><a/></g><g><l/></g><g><m/></g></r>", ""},
      {"one side deletes a group the other left alone", "<r><g><a/></g><g><b/></g></r>", "<r><g><b/></g></r>",
       "<r><g><a/></g><g><b/><c/></g></r>", none, "<r><g><b/><c/></g></r>", ""},
  };
  for (const MergeCase& c : cases) runRelaxed(c);
}

TEST(ContentMatch, OnlyAtTheChosenPlacesOfAStrictMerge) {
  const rules::Database none = tarnel::testing::EmptyDatabase();
  // The choice is written as a braced path without keys or positions, so it covers the g siblings
  // under r together and leaves h out.
  const Options chosen{.ByContent = {"/{}r/{}g"}};
  // Two results differ from the relaxed merge or from a plain match. Additions at one place come
  // out remote's first, m before l, where the relaxed merge puts local's first. With a comment
  // between the groups, r's child list is compared as a whole, so edits of different groups
  // conflict at r itself. The message for h is the analysis's own text and has to match exactly.
  const MergeCase cases[] = {
      {"each side edits another chosen group; each edit lands on its own group",
       "<r><g><a/><b/></g><g><a/><c/></g></r>", "<r><g><a/><b/><x/></g><g><a/><c/></g></r>",
       "<r><g><a/><b/></g><g><a/><c/><y/></g></r>", none, "<r><g><a/><b/><x/></g><g><a/><c/><y/></g></r>", ""},
      {"a group not chosen still needs a rule", "<r><g><a/></g><g><a/><b/></g><h/><h/></r>",
       "<r><g><a/><x/></g><g><a/><b/></g><h/><h/></r>", "<r><g><a/></g><g><a/><b/></g><h/><h/><z/></r>", none, "",
       "/{}r/{}h: Не удалось автоматически подобрать однозначное правило\n"},
      {"different groups added at one place: both, in the strict merge's order", "<r><g><a/></g></r>",
       "<r><g><a/></g><g><l/></g></r>", "<r><g><a/></g><g><m/></g></r>", none,
       "<r><g><a/></g><g><m/></g><g><l/></g></r>", ""},
      {"a comment between chosen groups keeps the child list one block", "<r><g><a/></g><!--c--><g><b/></g></r>",
       "<r><g><a/><x/></g><!--c--><g><b/></g></r>", "<r><g><a/></g><!--c--><g><b/><y/></g></r>", none, "",
       "/{}r: text, CDATA or mixed content changed differently\n"},
  };
  // Without the choice, the same inputs need a rule.
  auto strict = MergeWithPendingConflicts(cases[0].base, cases[0].local, cases[0].remote, none, {});
  // Needing a rule is a result, not an error: the merge returns with NeedsRules set before any
  // node is merged.
  ASSERT_TRUE(strict.has_value());
  EXPECT_TRUE(strict->NeedsRules);
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = MergeWithPendingConflicts(c.base, c.local, c.remote, c.db, {}, chosen);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(testing::ConflictLines(result->Conflicts), c.conflicts);
    EXPECT_EQ(result->Data, c.conflicts.empty() ? c.data : "");
  }
}

// Calls matchByContent directly, so the numbers show the matching alone, without analysis or
// merging around it.
TEST(ContentMatch, AcceptsOnlyClearResemblance) {
  struct Case {
    std::string name, base, side;
    // An unmatched sibling takes the next number from the count of base siblings on: with two in
    // base, the first addition is 2.
    std::vector<int> sideNumbers;  // base siblings are 0, 1, ...
  };
  // Swapped identical siblings keep one pair: the tie moves on in base, so b is matched as 1 and a
  // becomes new. One shared atom of 2 and 4 gives 2*1/6, about 0.33, below the threshold. In the
  // last two cases two base groups resemble the side's equally, 2*2/6 or about 0.67. At place 0
  // the tie goes to base's 0; at place 2 neither tied group stands there, so the sibling stays
  // unmatched.
  const Case cases[] = {
      {"identical siblings keep their order", "<r><g><a/></g><g><b/></g></r>", "<r><g><b/></g><g><a/></g></r>", {1, 2}},
      {"an edited sibling is matched with the one it resembles",
       "<r><g><a/><b/><c/></g><g><d/></g></r>",
       "<r><g><a/><b/><c/><e/></g><g><d/></g></r>",
       {0, 1}},
      {"a match never crosses an identical pair",
       "<r><g><a/><b/><c/></g><g><d/></g></r>",
       "<r><g><d/></g><g><a/><b/><c/><e/></g></r>",
       {1, 2}},
      {"too little in common: no match", "<r><g><a/><b/></g></r>", "<r><g><a/><x/><y/><z/></g></r>", {1}},
      {"equal resemblance: the sibling at the same place",
       "<r><g><a/><b/><c/></g><g><a/><b/><d/></g></r>",
       "<r><g><a/><b/><e/></g></r>",
       {0}},
      {"equal resemblance and no sibling at the same place: no guess",
       "<r><g><a/><b/><c/></g><g><a/><b/><d/></g><g><p/></g></r>",
       "<r><g><q/></g><g><s/></g><g><a/><b/><e/></g></r>",
       {3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto base = xmltree::Parse(c.base);
    auto side = xmltree::Parse(c.side);
    ASSERT_TRUE(base.has_value() && side.has_value());
    PerSide<Siblings> siblings;
    // Takes the children of one parent whatever their names, so the cases use a single name, as
    // Siblings expects. The pointers and text views refer to the parsed document, which must
    // outlive them.
    auto fill = [](Siblings& s, const Node& parent) {
      for (const Node* e : parent.Children()) {
        s.nodes.push_back(e);
        // End is one past the element's last byte, so the difference is its length. Identical
        // siblings are found by comparing these exact texts.
        s.texts.push_back(std::string_view((*e).owner()->Source).substr(e->Start, e->End - e->Start));
      }
    };
    fill(siblings[base::Side::Base], *(*base)->Root);
    // The side under test stands as local. Remote stays empty, so no addition is shared and the
    // new numbers are local's alone.
    fill(siblings[base::Side::Local], *(*side)->Root);
    const PerSide<std::vector<int>> numbers = matchByContent(siblings);
    EXPECT_EQ(numbers[base::Side::Local], c.sideNumbers);
  }
}

TEST(ContentMatch, SimilarityIsTheShareInCommon) {
  auto doc = xmltree::Parse("<r><g c='x'><a n='1'/><b>t</b></g><g c='x'><a n='1'/><b>u</b></g><g/></r>");
  ASSERT_TRUE(doc.has_value());
  const auto kids = (*doc)->Root->Children();
  EXPECT_DOUBLE_EQ(similarity(*kids[0], *kids[0]), 1.0);
  // Each group has three atoms: its own attribute c, the child a together with its attribute, and
  // the child b together with its text. Two are equal, which gives 2*2/(3+3).
  EXPECT_DOUBLE_EQ(similarity(*kids[0], *kids[1]), 2.0 / 3.0);  // the attribute and a, not b's text
  // The element's own name is not an atom, so an empty g has none and shares nothing with a filled
  // one: 0 of 3. Two empty elements would count as fully alike.
  EXPECT_DOUBLE_EQ(similarity(*kids[0], *kids[2]), 0.0);
}

}  // namespace
}  // namespace tarnel::merge
