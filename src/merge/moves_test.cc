// Elements that changed their parent are reported, never merged silently.
#include <gtest/gtest.h>

#include "merge/engine.h"
#include "merge/test_util.h"
#include "xmltree/parse.h"

namespace tarnel::merge {
namespace {

// The ID of the element at a path of child positions, without rules.
std::string idAt(std::string_view text, std::vector<size_t> positions) {
  // The parsed tree lives only inside this call, so callers get an ID and never a node. An empty
  // path gives the root's ID, and a position past the last child makes at throw.
  auto doc = xmltree::Parse(text);
  EXPECT_TRUE(doc.has_value());
  const xmltree::Node* n = (*doc)->Root;
  for (size_t i : positions) n = n->Children().at(i);
  return NodeID(*n, testing::Scope(nullptr, {}));
}

// Runs the whole structural merge on texts. A merge that fails is recorded here and gives an empty
// Result, so a caller's check of the conflict count fails too instead of reading an error as a
// value.
Result merged(std::string_view base, std::string_view local, std::string_view remote,
              const rules::Database& db = tarnel::testing::EmptyDatabase()) {
  auto r = MergeStructurally(base, local, remote, db, {});
  EXPECT_TRUE(r.has_value()) << r.error().message;
  return r.has_value() ? *r : Result{};
}

// The item's identity occurs once in base and once in local, but its parent text goes from
// "/{}catalog/{}a" to "/{}catalog/{}b". Remote equals base, so only local has a move to report.
TEST(Moves, AnElementMovedToAnotherGroup) {
  const std::string base = "<catalog><a><item id='7'/></a><b/></catalog>";
  const std::string local = "<catalog><a/><b><item id='7'/></b></catalog>";
  const Result r = merged(base, local, base);
  ASSERT_EQ(r.Conflicts.size(), 1u);
  const Conflict& c = r.Conflicts[0];
  EXPECT_EQ(c.Reason, "Перемещение между родителями: {}item[id=\"7\"]");
  EXPECT_EQ(c.Path, "/{}catalog");
  EXPECT_EQ(c.TargetID, "root");
  // IDs come in pairs: the element in base first, then the element in the side that moved it.
  EXPECT_EQ(c.RelatedIDs, (std::vector<std::string>{idAt(base, {0, 0}), idAt(local, {1, 0})}));
  EXPECT_TRUE(r.Data.empty());
}

// Moves are reported in ascending order of identity, so x comes before y although local lists y
// first. The second move finds the conflict already kept for target s and extends it.
TEST(Moves, TwoMovesUnderOneAncestorShareAConflict) {
  const std::string base = "<c><s><a><x id='1'/><y id='2'/></a><b/></s></c>";
  const std::string local = "<c><s><a/><b><y id='2'/><x id='1'/></b></s></c>";
  const Result r = merged(base, local, base);
  ASSERT_EQ(r.Conflicts.size(), 1u);
  const Conflict& c = r.Conflicts[0];
  EXPECT_EQ(c.Reason, "Перемещение между родителями: {}x[id=\"1\"]; {}y[id=\"2\"]");
  // The ancestors are c, s, a in base and c, s, b in local. Their IDs agree down to s, which is
  // therefore the target.
  EXPECT_EQ(c.Path, "/{}c/{}s");
  EXPECT_EQ(c.TargetID, idAt(base, {0}));
  EXPECT_EQ(c.RelatedIDs, (std::vector<std::string>{idAt(base, {0, 0, 0}), idAt(local, {0, 1, 1}),
                                                    idAt(base, {0, 0, 1}), idAt(local, {0, 1, 0})}));
}

// Outside relaxed mode even an identical move is a conflict. Local's report creates it; remote's
// finds the same target and an identity the reason already holds, so it adds only its pair of IDs.
TEST(Moves, TheSameMoveOnBothSides) {
  const std::string base = "<catalog><a><item id='7'/></a><b/></catalog>";
  const std::string moved = "<catalog><a/><b><item id='7'/></b></catalog>";
  const Result r = merged(base, moved, moved);
  ASSERT_EQ(r.Conflicts.size(), 1u);
  EXPECT_EQ(r.Conflicts[0].Reason, "Перемещение между родителями: {}item[id=\"7\"]");
  const std::string from = idAt(base, {0, 0}), to = idAt(moved, {1, 0});
  EXPECT_EQ(r.Conflicts[0].RelatedIDs, (std::vector<std::string>{from, to, from, to}));
}

TEST(Moves, NotMoves) {
  struct Case {
    std::string name, base, local;
  };
  // A move needs exactly one element with the identity in base and one in the side. The first case
  // has two in base, the second two in local. In the third both parent texts are "/{}c/{}a", since
  // positions among siblings are no part of them.
  const Case cases[] = {
      {"identity twice in base", "<c><a><i id='7'/></a><b><i id='7'/></b><d/></c>",
       "<c><a/><b><i id='7'/></b><d><i id='7'/></d></c>"},
      {"identity twice in the side", "<c><a><i id='7'/></a><b/></c>", "<c><a><i id='7'/></a><b><i id='7'/></b></c>"},
      {"a new position among the same siblings", "<c><a><i id='1'/><j id='2'/></a></c>",
       "<c><a><j id='2'/><i id='1'/></a></c>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = merged(c.base, c.local, c.base);
    // Conflicts of other kinds may occur in these cases; only a move report would be wrong.
    for (const Conflict& conflict : r.Conflicts) EXPECT_FALSE(conflict.Reason.starts_with(reason::kMovePrefix));
  }
  // Without uuid or id the element's identity is its name, which is unique
  // here: a move.
  const Result byName = merged("<c><a><i/></a><b/></c>", "<c><a/><b><i/></b></c>", "<c><a><i/></a><b/></c>");
  ASSERT_EQ(byName.Conflicts.size(), 1u);
  EXPECT_EQ(byName.Conflicts[0].Reason, "Перемещение между родителями: {}i");
}

TEST(Moves, IdentityTexts) {
  struct Case {
    std::string name, attributes, identity;
  };
  // The identity asks for uuid first, whatever the order in the text, and looks for both
  // attributes without a namespace. So x:id is not found and the bare name remains.
  const Case cases[] = {
      {"uuid before id", "id='7' uuid='u-1'", "{}i[uuid=\"u-1\"]"},
      {"quotes, backslashes and line ends escaped", "id='a\"b\\c&#10;d&#9;'", "{}i[id=\"a\\\"b\\\\c\\nd\\t\"]"},
      {"printable non-ASCII kept", "id='Ключ'", "{}i[id=\"Ключ\"]"},
      {"a prefixed id does not count", "xmlns:x='urn:p' x:id='7'", "{}i"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r =
        merged("<c><a><i " + c.attributes + "/></a><b/></c>", "<c><a/><b><i " + c.attributes + "/></b></c>",
               "<c><a><i " + c.attributes + "/></a><b/></c>");
    ASSERT_EQ(r.Conflicts.size(), 1u);
    EXPECT_EQ(r.Conflicts[0].Reason, std::string(reason::kMovePrefix) + c.identity);
  }
  // With a governing rule the identity is the key.
  rules::Database db = tarnel::testing::OneProfileDatabase("c", {tarnel::testing::MakeRule("i", "attribute", {"k"})});
  const Result keyed = merged("<c><a><i k='1' id='x'/></a><b/></c>", "<c><a/><b><i k='1' id='x'/></b></c>",
                              "<c><a><i k='1' id='x'/></a><b/></c>", db);
  ASSERT_EQ(keyed.Conflicts.size(), 1u);
  // The rule's key on k replaces the id qualifier entirely: id='x' does not appear.
  EXPECT_EQ(keyed.Conflicts[0].Reason, std::string(reason::kMovePrefix) + R"(["{}i","1"])");
}

// The items keep their place and attributes, but their parent texts contain the group's identity,
// which changes from 1 to 2. Groups 1 and 2 have no match in the other tree, so they are not
// reported as moves themselves.
TEST(Moves, AChangedAncestorIdentityMovesItsDescendants) {
  const std::string base = "<c><group id='1'><item id='a'/><item id='b'/></group><group id='9'/></c>";
  const std::string local = "<c><group id='2'><item id='a'/><item id='b'/></group><group id='9'/></c>";
  const Result r = merged(base, local, base);
  ASSERT_FALSE(r.Conflicts.empty());
  EXPECT_EQ(r.Conflicts[0].Reason, std::string(reason::kMovePrefix) + R"(["{}item","a"]; ["{}item","b"])");
  // The group IDs differ too, so the common ancestor is the root; two items with two IDs each make
  // the four related IDs.
  EXPECT_EQ(r.Conflicts[0].TargetID, "root");
  EXPECT_EQ(r.Conflicts[0].RelatedIDs.size(), 4u);
  // The rule learned for group is a selector rule that item inherits.
  ASSERT_EQ(r.Learned.size(), 1u);
}

TEST(Moves, AnIdentityContainedInTheReasonIsNotRepeated) {
  // {}b is part of the identity of a, which comes first: the reason
  // mentions it once, the related IDs grow.
  const std::string base = "<c><s><a id='{}b'/><b/></s><t/></c>";
  const std::string local = "<c><s/><t><b/><a id='{}b'/></t></c>";
  const Result r = merged(base, local, base);
  ASSERT_EQ(r.Conflicts.size(), 1u);
  // The identity of a sorts before "{}b" and starts the reason. The search for "{}b" then finds it
  // inside the quoted id, so no "; {}b" is appended.
  EXPECT_EQ(r.Conflicts[0].Reason, std::string(reason::kMovePrefix) + "{}a[id=\"{}b\"]");
  EXPECT_EQ(r.Conflicts[0].RelatedIDs.size(), 4u);
}

}  // namespace
}  // namespace tarnel::merge
