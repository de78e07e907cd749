/*
 * Checks node IDs, the scope they depend on, and the sibling grouping and indexing used for
 * matching. Small documents are parsed from literals, and the IDs are compared with fixed digits,
 * with digests built by hand, or with each other across documents and scopes. The later tests call
 * groupByName and index directly and pin down their order, positions and error messages.
 */
#include "merge/identity.h"

#include <gtest/gtest.h>

#include "base/crypto.h"
#include "merge/engine.h"
#include "merge/test_util.h"
#include "prepare/analyze.h"
#include "rules/effective.h"
#include "rules/key.h"
#include "xmltree/parse.h"

namespace tarnel::merge {
namespace {

std::unique_ptr<xmltree::Document> parse(std::string_view text) {
  auto doc = xmltree::Parse(text);
  EXPECT_TRUE(doc.has_value()) << doc.error().message;
  return std::move(*doc);
}

// at() throws on a bad index, so a wrong document shape fails the test instead of reading past the
// end.
xmltree::Node* child(xmltree::Node* n, size_t i) { return n->Children().at(i); }

TEST(NodeID, RootAndChildOfRoot) {
  auto doc = parse("<catalog><item/></catalog>");
  const PathSet none;
  EXPECT_EQ(NodeID(*doc->Root, testing::Scope(nullptr, none)), "root");
  // The digest of "root", a zero byte and "{}item".
  EXPECT_EQ(NodeID(*child(doc->Root, 0), testing::Scope(nullptr, none)), "2fed205e8572106f6099d382");
  // The root's name and namespace differ here, yet the child's ID is the same: what gets hashed
  // for the parent is the fixed word "root", not its name.
  auto other = parse("<other xmlns='urn:x'><item xmlns=''/></other>");
  EXPECT_EQ(NodeID(*other->Root, testing::Scope(nullptr, none)), "root");
  EXPECT_EQ(NodeID(*child(other->Root, 0), testing::Scope(nullptr, none)), "2fed205e8572106f6099d382");
}

// Rebuilds the IDs of three nested levels step by step, so that each expected value feeds the
// next: group has no rule, item is keyed by id, and name hangs below a keyed parent.
TEST(NodeID, IsTheDigestOfParentIDAndKey) {
  rules::Database db =
      tarnel::testing::OneProfileDatabase("catalog", {tarnel::testing::MakeRule("item", "attribute", {"id"})});
  auto doc = parse("<catalog><group><item id='7'><name/></item></group></catalog>");
  const PathSet none;
  const rules::Profile* p = &db.Profiles[0];
  xmltree::Node* group = child(doc->Root, 0);
  xmltree::Node* item = child(group, 0);
  xmltree::Node* name = child(item, 0);
  auto digest = [](const std::string& parent, std::string_view identity) {
    std::string in = parent;
    in.push_back('\0');
    in.append(identity);
    // The cut to 12 comes before the hex conversion, so it counts raw bytes and leaves 24 digits.
    return base::Hex(base::Sha256(in).substr(0, 12));
  };
  const std::string groupID = digest("root", "{}group");
  // The key text holds the braced element name as well as the value, so equal ids on differently
  // named elements do not give equal keys.
  const std::string itemID = digest(groupID, R"(["{}item","7"])");
  EXPECT_EQ(NodeID(*group, testing::Scope(p, none)), groupID);
  EXPECT_EQ(NodeID(*item, testing::Scope(p, none)), itemID);
  EXPECT_EQ(NodeID(*name, testing::Scope(p, none)), digest(itemID, "{}name"));

  // Asking for the deepest element first makes one instance fill in the ancestors on the way; the
  // later call for item must then find the same ID stored.
  Identities ids(testing::Scope(p, none));
  EXPECT_EQ(ids.ID(*name), digest(itemID, "{}name"));
  EXPECT_EQ(ids.ID(*item), itemID);
  EXPECT_EQ(ids.Path(*name), "/{}catalog/{}group/{}item/{}name");
}

TEST(NodeID, FallsBackToTheBracedName) {
  rules::Database db =
      tarnel::testing::OneProfileDatabase("catalog", {tarnel::testing::MakeRule("item", "attribute", {"id"})});
  const rules::Profile* p = &db.Profiles[0];
  auto doc = parse("<catalog><item id='1'/><item/><item/><other id='1'/></catalog>");
  const std::vector<xmltree::Node*> kids = doc->Root->Children();
  const PathSet none;
  // kids[1] has no id attribute, and its ID without a profile serves as the yardstick for the
  // other cases.
  const std::string byName = NodeID(*kids[1], testing::Scope(nullptr, none));
  // Without a profile, with a missing key attribute, or on a structural path
  // the identity is the braced name, whatever the rule says.
  EXPECT_EQ(NodeID(*kids[0], testing::Scope(nullptr, none)), byName);
  EXPECT_EQ(NodeID(*kids[1], testing::Scope(p, none)), byName);
  // Two items without an id share one ID: node IDs are not unique among siblings that fall back to
  // their name.
  EXPECT_EQ(NodeID(*kids[2], testing::Scope(p, none)), byName);
  EXPECT_EQ(NodeID(*kids[0], testing::Scope(p, PathSet{"/{}catalog/{}item"})), byName);
  // The counter-check: with the rule in force and id present, the key replaces the name.
  EXPECT_NE(NodeID(*kids[0], testing::Scope(p, none)), byName);
  // other carries an id too, but the rule is for item, so the profile changes nothing.
  EXPECT_EQ(NodeID(*kids[3], testing::Scope(p, none)), NodeID(*kids[3], testing::Scope(nullptr, none)));
}

TEST(IdentityScope, FromTheAnalysisAndTheLocalRoot) {
  auto doc = parse("<catalog><item id='1'/><item id='2'/><meta/></catalog>");
  const rules::Database db =
      tarnel::testing::OneProfileDatabase("catalog", {tarnel::testing::MakeRule("item", "attribute", {"id"})});
  // Declared outside the block so that the report is destroyed before the scope is used.
  std::shared_ptr<const IdentityScope> scope;
  {
    auto report = prepare::Analyze({doc.get(), doc.get(), doc.get()}, db, true);
    ASSERT_TRUE(report.has_value()) << report.error().message;
    scope = std::make_shared<const IdentityScope>(IdentityScopeOf(*report, *doc->Root));
  }
  EXPECT_EQ(scope->profile.Root, "catalog");
  ASSERT_EQ(scope->profile.Rules.size(), 1u);
  // item repeats and is identified by its rule, so its path is not in the set, unlike those of the
  // two elements that occur once.
  EXPECT_EQ(scope->structural, (PathSet{"/{}catalog", "/{}catalog/{}meta"}));
  // The identities own their share of the scope: it outlives the analysis.
  Identities ids(scope);
  const xmltree::Node& item = *child(doc->Root, 1);
  EXPECT_EQ(ids.ID(item), NodeID(item, testing::Scope(&db.Profiles[0], scope->structural)));
  // The twin starts with empty tables and has to compute the ID itself.
  EXPECT_EQ(ids.Twin().ID(item), ids.ID(item));
}

// The first a has id and x:k, the second only x:id, so each rule is tried on an element that
// satisfies it and on one that may not.
TEST(NodeID, KeyAttributesPresent) {
  auto doc = parse("<r xmlns:x='urn:p'><a id='1' x:k='2'/><a x:id='1'/></r>");
  const std::vector<xmltree::Node*> k = doc->Root->Children();
  rules::Rule plain = tarnel::testing::MakeRule("a", "attribute", {"id"});
  rules::Rule pair = tarnel::testing::MakeRule("a", "attribute", {"id", "k"});
  // Attributes are looked up by expanded name, so the field needs the URI to match x:k.
  pair.Fields[1].Namespace = "urn:p";
  rules::Rule lexical = tarnel::testing::MakeRule("a", "attribute", {"x:id"});
  lexical.Fields[0].Lexical = true;
  EXPECT_FALSE(lacksKeyAttribute(plain, *k[0]));
  EXPECT_TRUE(lacksKeyAttribute(plain, *k[1]));  // x:id is another attribute
  EXPECT_FALSE(lacksKeyAttribute(pair, *k[0]));
  EXPECT_TRUE(lacksKeyAttribute(pair, *k[1]));
  EXPECT_FALSE(lacksKeyAttribute(lexical, *k[1]));  // left to the key itself
  EXPECT_FALSE(lacksKeyAttribute(tarnel::testing::MakeRule("a", "text"), *k[1]));
  // Wherever it says true, the key indeed fails.
  for (const rules::Rule* r : {&plain, &pair}) {
    for (const xmltree::Node* n : k) {
      if (lacksKeyAttribute(*r, *n)) {
        EXPECT_FALSE(rules::Key(*r, *n).has_value());
      }
    }
  }
}

// Between a and b the whitespace, the attribute order, v and the text of x differ, and none of
// these enters an ID. In c only the id value changes; x gets a new ID as well, since its parent's
// ID is part of its digest.
TEST(NodeID, SameAcrossVersionsAndNewWhenTheKeyChanges) {
  rules::Database db =
      tarnel::testing::OneProfileDatabase("catalog", {tarnel::testing::MakeRule("item", "attribute", {"id"})});
  const rules::Profile* p = &db.Profiles[0];
  auto a = parse("<catalog><item id='1' v='a'><x>1</x></item></catalog>");
  auto b = parse("<catalog>\n <item v='b' id='1'><x>2</x></item></catalog>");
  auto c = parse("<catalog><item id='2' v='a'><x>1</x></item></catalog>");
  const PathSet none;
  auto item = [](auto& d) { return d->Root->Children()[0]; };
  auto x = [&](auto& d) { return item(d)->Children()[0]; };
  EXPECT_EQ(NodeID(*item(a), testing::Scope(p, none)), NodeID(*item(b), testing::Scope(p, none)));
  EXPECT_EQ(NodeID(*x(a), testing::Scope(p, none)), NodeID(*x(b), testing::Scope(p, none)));
  EXPECT_NE(NodeID(*item(a), testing::Scope(p, none)), NodeID(*item(c), testing::Scope(p, none)));
  EXPECT_NE(NodeID(*x(a), testing::Scope(p, none)), NodeID(*x(c), testing::Scope(p, none)));
}

TEST(Names, GroupsSortedByBracedNameBytewise) {
  auto a = parse("<r xmlns:a='urn:a' xmlns:b='urn:b'><b:x/><y/><a:x/><y/></r>");
  auto b = parse("<r><z/><y/></r>");
  const PerSide<std::vector<xmltree::Node*>> kids{{a->Root->Children(), b->Root->Children(), {}}};
  std::vector<std::string> got;
  for (const NameGroup& g : groupByName(kids)) {
    // The two digits are the counts in base and local: "{}y 21" means two y in base and one in
    // local.
    got.push_back(g.braced + " " + std::to_string(g.positions[base::Side::Base].size()) +
                  std::to_string(g.positions[base::Side::Local].size()));
  }
  // Names with a URI come before those without, because 'u' sorts below '}' bytewise.
  EXPECT_EQ(got, (std::vector<std::string>{"{urn:a}x 10", "{urn:b}x 10", "{}y 21", "{}z 01"}));

  // Many distinct names take another path to the same answer.
  std::string many = "<r>";
  // Counting down from n19 to n0, two of each, puts n0 at positions 38 and 39 of the 40 children,
  // so sorting has to move it from last to first.
  for (int i = 20; i-- > 0;) many += "<n" + std::to_string(i) + "/><n" + std::to_string(i) + "/>";
  auto m = parse(many + "</r>");
  const PerSide<std::vector<xmltree::Node*>> manyKids{{m->Root->Children(), {}, {}}};
  const std::vector<NameGroup> groups = groupByName(manyKids);
  ASSERT_EQ(groups.size(), 20u);
  EXPECT_EQ(groups[0].braced, "{}n0");
  EXPECT_EQ(groups[0].positions[base::Side::Base], (std::vector<int>{38, 39}));
  // Bytewise, not numeric: "n19" sorts before "n9".
  EXPECT_EQ(groups[19].braced, "{}n9");
}

TEST(Index, KeysAndErrors) {
  auto doc = parse("<r><item id='1'/><item id='2'/><item id='1'/><one/><miss/></r>");
  std::vector<xmltree::Node*> k = doc->Root->Children();
  const rules::Rule byID = tarnel::testing::MakeRule("item", "attribute", {"id"});

  // A lone element needs no rule; its braced name is the key.
  auto single = index({k[3]}, nullptr);
  ASSERT_TRUE(single.has_value());
  EXPECT_EQ(single->keys, std::vector<std::string>{"{}one"});
  EXPECT_EQ(single->byKey.at("{}one"), k[3]);

  auto empty = index({}, nullptr);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->keys.empty());

  // Without a rule two elements fail before any is looked at.
  auto repeated = index({k[0], k[1]}, nullptr);
  ASSERT_FALSE(repeated.has_value());
  EXPECT_EQ(repeated.error().message, "repeated elements require an identification rule");

  // The keys keep the order of the elements passed in.
  auto keyed = index({k[0], k[1]}, &byID);
  ASSERT_TRUE(keyed.has_value());
  EXPECT_EQ(keyed->keys, (std::vector<std::string>{R"(["{}item","1"])", R"(["{}item","2"])"}));

  auto duplicate = index({k[0], k[1], k[2]}, &byID);
  ASSERT_FALSE(duplicate.has_value());
  EXPECT_EQ(duplicate.error().message, "duplicate identification key");

  // The caller picks the rule, and index applies it whatever the element is called; the key's own
  // error comes through unchanged.
  auto missing = index({k[4]}, &byID);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "/{}r/{}miss: missing attribute id");
}

}  // namespace
}  // namespace tarnel::merge
