// The merge of child lists: matching by key, additions, deletions, order.
#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "merge/engine.h"
#include "merge/test_util.h"

namespace tarnel::merge {
namespace {

using tarnel::testing::MakeRule;
using testing::MergeCase;

// Builds the rules most cases here share: one profile named r in which item is identified by its
// id attribute. The order goes to the rule of r, not of item, because the parent's rule governs
// how its children are ordered. With "insignificant" the differing reorders below merge, while the
// default "significant" makes them a conflict on r.
rules::Database items(std::string order = "significant", bool allowDeleteAdd = false) {
  rules::Rule item = MakeRule("item", "attribute", {"id"});
  // Decides whether a vanished key beside a new one may pass as a deletion plus an addition. In
  // the cases below remote turns id 2 into id 5: with false that is reported as a possible
  // identity change, with true the result simply holds 5 in the place of 2.
  item.AllowDeleteAdd = allowDeleteAdd;
  return tarnel::testing::OneProfileDatabase("r", {item, MakeRule("r", "name", {}, order)});
}

// Merges each row under strict options. Expected texts are exact, whitespace included, so the rows
// also fix whose bytes survive: where both sides make the same addition or reorder, local's
// spacing is kept, and an addition or deletion takes the whitespace before the element with it.
TEST(ChildMerge, Cases) {
  // A row holds its name, base, local, remote, the rules, the expected text and the expected
  // conflict lines. In this table one of the last two is empty: a row with a conflict expects no
  // text, and a clean one expects no conflict lines.
  const MergeCase cases[] = {
      {"local appends, remote inserts at the front, each with its own whitespace",
       "<r>\n  <item id='1'/>\n  <item id='2'/>\n</r>",
       "<r>\n  <item id='1'/>\n  <item id='2'/>\n  <item id='3'/>\n</r>",
       "<r>\n\t<item id='0'/>\n  <item id='1'/>\n  <item id='2'/>\n</r>", items(),
       "<r>\n\t<item id='0'/>\n  <item id='1'/>\n  <item id='2'/>\n  <item id='3'/>\n</r>", ""},
      {"an addition lands after its nearest preceding sibling", "<r> <item id='1'/> <item id='2'/> <item id='3'/></r>",
       "<r> <item id='1'/> <item id='2'/> <item id='L'/> <item id='3'/></r>",
       "<r> <item id='1'/> <item id='R1'/> <item id='R2'/> <item id='2'/> <item id='3'/></r>", items(),
       "<r> <item id='1'/> <item id='R1'/> <item id='R2'/> <item id='2'/> <item id='L'/> <item id='3'/></r>", ""},
      {"additions after the same sibling: remote's lands directly after it, before local's", "<r><item id='1'/></r>",
       "<r><item id='1'/><item id='L'/></r>", "<r><item id='1'/><item id='R'/></r>", items(),
       "<r><item id='1'/><item id='R'/><item id='L'/></r>", ""},
      {"both add the same child", "<r><item id='1'/></r>", "<r><item id='1'/>\n<item id='2'>x</item></r>",
       "<r><item id='1'/><item id='2'>x</item></r>", items(), "<r><item id='1'/>\n<item id='2'>x</item></r>", ""},
      {"both add the same key with different content", "<r><item id='1'/></r>",
       "<r><item id='1'/><item id='2'>x</item></r>", "<r><item id='1'/><item id='2'>y</item></r>", items(), "",
       "/{}r/{}item: different additions share an identity\n"},
      {"local deletes a child remote left alone, with the whitespace before it",
       "<r>\n  <item id='1'/>\n  <item id='2'/>\n  <item id='3'/>\n</r>",
       "<r>\n  <item id='1'/>\n  <item id='3'/>\n</r>",
       "<r>\n  <item id='1' v='x'/>\n  <item id='2'/>\n  <item id='3'/>\n</r>", items(),
       "<r>\n  <item id='1' v='x'/>\n  <item id='3'/>\n</r>", ""},
      {"both delete the same child", "<r><item id='1'/><item id='2'/></r>", "<r><item id='1'/></r>",
       "<r><item id='1'/></r>", items(), "<r><item id='1'/></r>", ""},
      {"local deletes a child remote edited", "<r><item id='1'/><item id='2'/></r>", "<r><item id='1'/></r>",
       "<r><item id='1'/><item id='2' v='x'/></r>", items(), "",
       "/{}r/{}item: local deletion conflicts with remote edit\n"},
      {"remote deletes a child local edited", "<r><item id='1'/><item id='2'/></r>",
       "<r><item id='1'/><item id='2'>t</item></r>", "<r><item id='1'/></r>", items(), "",
       "/{}r/{}item: remote deletion conflicts with local edit\n"},
      {"local reorders, remote edits one", "<r><item id='1'/><item id='2'/><item id='3'/></r>",
       "<r><item id='3'/><item id='1'/><item id='2'/></r>", "<r><item id='1'/><item id='2' v='e'/><item id='3'/></r>",
       items(), "<r><item id='3'/><item id='1'/><item id='2' v='e'/></r>", ""},
      {"only remote reorders; local's addition follows its local predecessor",
       "<r><item id='1'/><item id='2'/><item id='3'/></r>",
       "<r><item id='1'/><item id='L'/><item id='2'/><item id='3'/></r>",
       "<r><item id='3'/><item id='2'/><item id='1'/></r>", items(),
       "<r><item id='3'/><item id='2'/><item id='1'/><item id='L'/></r>", ""},
      {"both reorder the same way", "<r><item id='1'/><item id='2'/></r>", "<r><item id='2'/><item id='1'/></r>",
       "<r><item id='2'/> <item id='1'/></r>", items(), "<r><item id='2'/><item id='1'/></r>", ""},
      {"both reorder differently", "<r><item id='1'/><item id='2'/><item id='3'/></r>",
       "<r><item id='2'/><item id='1'/><item id='3'/></r>", "<r><item id='1'/><item id='3'/><item id='2'/></r>",
       items(), "", "/{}r: incompatible child order\n"},
      {"order insignificant: no conflict, local order, remote addition after its predecessor",
       "<r><item id='1'/><item id='2'/><item id='3'/></r>", "<r><item id='2'/><item id='1'/><item id='3'/></r>",
       "<r><item id='1'/><item id='3'/><item id='N'/><item id='2'/></r>", items("insignificant"),
       "<r><item id='2'/><item id='1'/><item id='3'/><item id='N'/></r>", ""},
      {"shared additions in conflicting positions", "<r><item id='1'/></r>",
       "<r><item id='1'/><item id='x'/><item id='y'/></r>", "<r><item id='1'/><item id='y'/><item id='x'/></r>",
       items(), "", "/{}r: incompatible position of a shared addition\n"},
      {"a shared addition on the other side of a common child", "<r><item id='1'/><item id='2'/></r>",
       "<r><item id='x'/><item id='1'/><item id='2'/></r>", "<r><item id='1'/><item id='x'/><item id='2'/></r>",
       items(), "", "/{}r: incompatible position of a shared addition\n"},
      {"shared additions in the same places", "<r><item id='1'/></r>",
       "<r><item id='x'/><item id='1'/><item id='y'/></r>",
       "<r><item id='x'/><item id='1'/><item id='R'/><item id='y'/></r>", items(),
       "<r><item id='x'/><item id='1'/><item id='R'/><item id='y'/></r>", ""},
      {"an edited key looks like an identity change", "<r><item id='1'/><item id='2'/></r>",
       "<r v='l'><item id='1'/><item id='2'/></r>", "<r><item id='1'/><item id='5'/></r>", items(), "",
       "/{}r: possible identity change; explicit correspondence required: {}item\n"},
      {"an edited key with delete-add allowed", "<r><item id='1'/><item id='2'/></r>",
       "<r v='l'><item id='1'/><item id='2'/></r>", "<r><item id='1'/><item id='5'/></r>", items("significant", true),
       "<r v='l'><item id='1'/><item id='5'/></r>", ""},
      {"a self-closing local parent receives remote children", "<r><list/></r>", "<r><list kind='l'/></r>",
       "<r><list>\n    <item id='1'/>\n    <item id='2'/>\n  </list></r>", items(),
       "<r><list kind='l'>\n    <item id='1'/>\n    <item id='2'/></list></r>", ""},
      {"a parent local left as in base is remote's, as remote wrote it", "<r><list/><x/></r>",
       "<r><list/><x a='1'/></r>", "<r><list>\n    <item id='1'/>\n  </list ><x/></r>", items(),
       "<r><list>\n    <item id='1'/>\n  </list ><x a='1'/></r>", ""},
      {"changes deep in matched children merge recursively",
       "<r><item id='1'><item id='a'>x</item><item id='b'/></item></r>",
       "<r><item id='1'><item id='a'>y</item><item id='b'/></item></r>",
       "<r><item id='1'><item id='a'>x</item><item id='b' k='v'/><item id='c'/></item></r>", items(),
       "<r><item id='1'><item id='a'>y</item><item id='b' k='v'/><item id='c'/></item></r>", ""},
  };
  for (const MergeCase& c : cases) testing::RunMergeCase(c);
}

// Relaxed mode changes both the order of additions and what counts as a conflict. After the same
// child local's addition now comes first, giving a, L, R, z, where the strict table expects
// remote's first. A replaced child, x gone and X2 in its place, merges although the rules leave
// delete-add off, and the neighbour's addition follows the replacement.
TEST(ChildMerge, RelaxedAdditionsKeepTheirNeighbours) {
  // In the last row L was added right after a, but remote put R1 and R2 around a. Placing L
  // directly after a would split that run, so it lands after R2.
  const MergeCase cases[] = {
      {"both insert after one child: local's first", "<r><item id='a'/><item id='z'/></r>",
       "<r><item id='a'/><item id='L'/><item id='z'/></r>", "<r><item id='a'/><item id='R'/><item id='z'/></r>",
       items(), "<r><item id='a'/><item id='L'/><item id='R'/><item id='z'/></r>", ""},
      {"an addition after a child the other side replaced follows the replacement",
       "<r><item id='p'/><item id='x'/><item id='z'/></r>",
       "<r><item id='p'/><item id='x'/><item id='L'/><item id='z'/></r>",
       "<r><item id='p'/><item id='X2'/><item id='z'/></r>", items(),
       "<r><item id='p'/><item id='X2'/><item id='L'/><item id='z'/></r>", ""},
      {"the child replaced by local: remote's addition after it follows local's replacement",
       "<r><item id='a'/><item id='b'/><item id='z'/></r>", "<r><item id='a'/><item id='B2'/><item id='z'/></r>",
       "<r><item id='a'/><item id='b'/><item id='R'/><item id='z'/></r>", items(),
       "<r><item id='a'/><item id='B2'/><item id='R'/><item id='z'/></r>", ""},
      {"a child remote's additions surround is part of remote's block, which stays whole",
       "<r><item id='a'/><item id='z'/></r>", "<r><item id='a'/><item id='L'/><item id='z'/></r>",
       "<r><item id='R1'/><item id='a'/><item id='R2'/><item id='z'/></r>", items(),
       "<r><item id='R1'/><item id='a'/><item id='R2'/><item id='L'/><item id='z'/></r>", ""},
  };
  for (const MergeCase& c : cases) {
    // The checks below sit on the same lines for every row, so the trace is what tells which row
    // failed.
    SCOPED_TRACE(c.name);
    auto result = MergeWithPendingConflicts(c.base, c.local, c.remote, c.db, {}, Options{.Relaxed = true});
    // The result must hold a value before it is dereferenced below. The error message is read only
    // when the check fails, and a failure ends the test, so later rows do not run.
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(testing::ConflictLines(result->Conflicts), c.conflicts);
    EXPECT_EQ(result->Data, c.data);
  }
}

// The expected ID is computed from an item parsed on its own without v='x', so equality shows that
// the ID comes from the key under the rules and not from the edited content.
TEST(ChildMerge, ConflictsNameTheirElements) {
  auto result = MergeWithPendingConflicts("<r><item id='1'/><item id='2'/></r>", "<r><item id='1'/></r>",
                                          "<r><item id='1'/><item id='2' v='x'/></r>", items(), {});
  ASSERT_TRUE(result.has_value());
  // The size is asserted, not merely expected, because the next check indexes the first conflict.
  ASSERT_EQ(result->Conflicts.size(), 1u);
  // Attached to remote's element: local has none.
  EXPECT_EQ(result->Conflicts[0].TargetID, NodeID(*(*xmltree::Parse("<r><item id='2'/></r>"))->Root->Children()[0],
                                                  testing::Scope(&items().Profiles[0], {})));
}

// When the children of either side cannot be indexed, the merge reports one conflict on the parent
// and leaves local's list as it was. Each part gives remote a change that would otherwise merge,
// so a partial merge would show in the output.
TEST(ChildMerge, IndexingErrorsStopTheList) {
  // Without a rule two same-named children cannot be matched.
  testing::DirectMerge noRule("<r><item/><item/></r>", "<r><item/><item/><x/></r>", "<r><item/><item/><y/></r>");
  noRule.mergeRoots();
  EXPECT_EQ(testing::ConflictLines(noRule.engine.conflicts),
            "/{}r: repeated elements require an identification rule: {}item\n");
  // Remote's y is not added, although y itself is unambiguous: one unmatched name stops the whole
  // list.
  EXPECT_EQ(noRule.local(), "<r><item/><item/><x/></r>");

  rules::Profile p;
  p.Rules.push_back(MakeRule("item", "attribute", {"id"}));
  // The repeated key stands in remote alone. Both sides also edit b with different attributes,
  // which would merge if the list were still matched.
  testing::DirectMerge duplicate("<r><item id='1'/><b/></r>", "<r><item id='1'/><b y='2'/></r>",
                                 "<r><item id='1'/><item id='1'/><b x='1'/></r>", p);
  duplicate.mergeRoots();
  EXPECT_EQ(testing::ConflictLines(duplicate.engine.conflicts), "/{}r: duplicate identification key: {}item\n");
  // b has y='2' but not remote's x='1', so children that do have a match are not merged either
  // once indexing fails.
  EXPECT_EQ(duplicate.local(), "<r><item id='1'/><b y='2'/></r>");

  testing::DirectMerge missing("<r><item id='1'/></r>", "<r><item/></r>", "<r><item id='1'/><c/></r>", p);
  missing.mergeRoots();
  // Two paths appear because the conflict is on the parent r, while its reason carries the path of
  // the item that lacks the key attribute.
  EXPECT_EQ(testing::ConflictLines(missing.engine.conflicts), "/{}r: /{}r/{}item: missing attribute id: {}item\n");
}

// insertMissing exactly as stated: search the incoming list backwards for a
// placed key, else forwards, else append; positions in the current order.
std::vector<std::string> literalInsertMissing(std::vector<std::string> order,
                                              const std::vector<std::string>& incoming) {
  // Captures order by reference, so each call sees the keys inserted so far. Returns -1 for a key
  // not yet placed.
  auto pos = [&](const std::string& k) -> int {
    for (size_t i = 0; i < order.size(); i++) {
      if (order[i] == k) return static_cast<int>(i);
    }
    return -1;
  };
  for (size_t i = 0; i < incoming.size(); i++) {
    // Keys already placed are never moved, and a key repeated in incoming is inserted once.
    if (pos(incoming[i]) >= 0) continue;
    int at = -1;
    // The test compares j before lowering it, so the unsigned index stops at 0 without wrapping,
    // and for i = 0 the body does not run. For later i the search succeeds at once, since the
    // preceding key was either present or has just been inserted.
    for (size_t j = i; j-- > 0;) {
      if (pos(incoming[j]) >= 0) {
        at = pos(incoming[j]) + 1;
        break;
      }
    }
    // Reached only for the first incoming key. With order a, b, c and incoming x, y, c, x finds c
    // at 2 and goes there, giving a, b, x, c; y then follows x.
    if (at < 0) {
      for (size_t j = i + 1; j < incoming.size(); j++) {
        if (pos(incoming[j]) >= 0) {
          // No + 1 here, unlike above: inserting at the found position puts the new key before its
          // following neighbour.
          at = pos(incoming[j]);
          break;
        }
      }
    }
    // No incoming key is in order, so the first one is appended and the rest line up behind it.
    if (at < 0) at = static_cast<int>(order.size());
    order.insert(order.begin() + at, incoming[i]);
  }
  return order;
}

TEST(InsertMissing, Examples) {
  using V = std::vector<std::string>;
  EXPECT_EQ(insertMissing({"a", "b"}, {"x", "a", "y", "b", "z"}), (V{"x", "a", "y", "b", "z"}));
  EXPECT_EQ(insertMissing({"a", "b", "c"}, {"x", "y", "c"}), (V{"a", "b", "x", "y", "c"}));
  EXPECT_EQ(insertMissing({"a"}, {"x", "y"}), (V{"a", "x", "y"}));
  EXPECT_EQ(insertMissing({}, {"x", "y"}), (V{"x", "y"}));
  // The lists disagree on a and b. The order of the first argument wins, and n follows its
  // predecessor a to the end although incoming has it before b.
  EXPECT_EQ(insertMissing({"b", "a"}, {"a", "n", "b"}), (V{"b", "a", "n"}));
}

TEST(InsertMissing, AgreesWithTheLiteralPlacement) {
  // A fixed seed makes failures repeatable with one standard library. The shuffle's algorithm is
  // not fixed by the standard, so another library may draw other lists.
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; round++) {
    const int universe = 1 + static_cast<int>(rng() % 12);
    std::vector<std::string> keys;
    for (int i = 0; i < universe; i++) keys.push_back(std::string(1, static_cast<char>('a' + i)));
    // Draws a random subset in random order, keeping each key with a chance of one half. Lists may
    // be empty but hold no duplicates, so repeated keys are not covered here.
    auto pick = [&]() {
      std::vector<std::string> out;
      std::vector<std::string> shuffled = keys;
      std::shuffle(shuffled.begin(), shuffled.end(), rng);
      for (const std::string& k : shuffled) {
        if (rng() % 2) out.push_back(k);
      }
      return out;
    };
    const std::vector<std::string> order = pick(), incoming = pick();
    ASSERT_EQ(insertMissing(order, incoming), literalInsertMissing(order, incoming));
  }
}

// The shared-addition check exactly as stated: for each key both added and
// every key both lists hold, compare the two "comes before" relations.
bool literalSharedAdditionsAgree(const std::vector<int>& ls, const std::vector<int>& rs,
                                 const std::vector<bool>& inBase) {
  // Gives the list's size for a missing key, which would compare as last, so positions are
  // compared only after holds has confirmed both keys.
  auto pos = [](const std::vector<int>& list, int k) {
    return static_cast<int>(std::find(list.begin(), list.end(), k) - list.begin());
  };
  auto holds = [](const std::vector<int>& list, int k) { return std::find(list.begin(), list.end(), k) != list.end(); };
  for (int k : ls) {
    // Only keys that both sides added start a comparison. Two base keys in opposite orders
    // therefore do not fail this check.
    if (inBase[k] || !holds(rs, k)) continue;
    // k2 may be a base key as well, which catches an addition that crosses a common child: x
    // before 1 in one list and after it in the other returns false. When k2 equals k both
    // comparisons are false and so agree.
    for (int k2 : ls) {
      if (!holds(rs, k2)) continue;
      if ((pos(rs, k) < pos(rs, k2)) != (pos(ls, k) < pos(ls, k2))) return false;
    }
  }
  return true;
}

TEST(SharedAdditions, AgreesWithTheLiteralCheck) {
  std::mt19937 rng(11);
  // Disagreements are counted over the whole run, and conflicts records how often the literal
  // check says no.
  int disagreements = 0, conflicts = 0;
  for (int round = 0; round < 5000; round++) {
    const int keys = 1 + static_cast<int>(rng() % 9);
    std::vector<bool> inBase(keys);
    for (int k = 0; k < keys; k++) inBase[k] = rng() % 2;
    // Keeps each key with a chance of three quarters, so that the lists usually share enough keys
    // to compare. Values run from 0 to keys - 1, as they index inBase.
    auto pick = [&]() {
      std::vector<int> all(keys);
      for (int k = 0; k < keys; k++) all[k] = k;
      std::shuffle(all.begin(), all.end(), rng);
      // Mostly near-identical orders, so that agreeing cases occur too.
      if (rng() % 2) std::sort(all.begin(), all.end());
      std::vector<int> out;
      for (int k : all) {
        if (rng() % 4) out.push_back(k);
      }
      return out;
    };
    const std::vector<int> ls = pick(), rs = pick();
    const bool want = literalSharedAdditionsAgree(ls, rs, inBase);
    if (!want) conflicts++;
    if (sharedAdditionsAgree(ls, rs, inBase) != want) disagreements++;
  }
  EXPECT_EQ(disagreements, 0);
  // Guards against an empty proof: if hardly any round produced a conflict, an implementation that
  // always agreed could pass the check above.
  EXPECT_GT(conflicts, 100);
}

}  // namespace
}  // namespace tarnel::merge
