#include "rules/effective.h"

#include <gtest/gtest.h>

#include "support/rules_builders.h"

namespace tarnel::rules {
namespace {

using testing::Find;
using testing::MakeProfile;
using testing::MakeRule;
using testing::ParseOrDie;

// Find counts the unprefixed Item elements in document order: 0 is under Items, 1 under
// Items/group and 2 directly under catalog. The root declares no default namespace, so these have
// none. Both Thing elements are in urn:a, one through a prefix and one through its own default
// namespace.
const char kCatalog[] =
    "<catalog xmlns:x=\"urn:x\" xmlns:a=\"urn:a\">"
    "<Items><Item id=\"1\"/><group><Item id=\"2\"/></group></Items>"
    "<Item id=\"3\"/><x:Item/><a:Thing/><Thing xmlns=\"urn:a\"/>"
    "</catalog>";

// The mode names which rule was chosen.
std::string Chosen(const Profile* p, const xmltree::Node* e) {
  // The profile may be null but the element may not. "none" is not a mode, so it cannot be
  // confused with a rule.
  auto r = Effective(p, *e);
  return r ? r->Mode : "none";
}

TEST(PathTest, BracedNamesFromTheRoot) {
  auto doc = ParseOrDie("<catalog><items><item/></items></catalog>");
  ASSERT_TRUE(doc);
  EXPECT_EQ(Path(*doc->Root), "/{}catalog");
  EXPECT_EQ(Path(*Find(*doc->Root, "item")), "/{}catalog/{}items/{}item");
  auto ns = ParseOrDie("<p:doc xmlns:p=\"urn:a\"><p:part/></p:doc>");
  ASSERT_TRUE(ns);
  const xmltree::Node* part = Find(*ns->Root, "p:part");
  // The prefix p is gone: a path holds URIs, so two documents with different prefixes give equal
  // paths.
  EXPECT_EQ(Path(*part), "/{urn:a}doc/{urn:a}part");
  EXPECT_TRUE(PathEquals("/{urn:a}doc/{urn:a}part", *part));
  // These are the ways to be almost right: no text, the root step missing, the parent's path,
  // extra text in front, and a last name one character short.
  for (const char* other : {"", "/{urn:a}part", "/{urn:a}doc", "x/{urn:a}doc/{urn:a}part", "/{urn:a}doc/{urn:a}par"}) {
    EXPECT_FALSE(PathEquals(other, *part)) << other;
  }
}

TEST(SelectorTest, MatchesByLexicalOrBracedName) {
  auto doc = ParseOrDie(kCatalog);
  ASSERT_TRUE(doc);
  const xmltree::Node& root = *doc->Root;
  const xmltree::Node* nested = Find(root, "Item", 1);  // Items/group/Item
  // A selector is tied to the element at its right end and climbs one parent for each part,
  // without gaps. "Items/Item" therefore fails on the nested Item, whose parent is group. Parts
  // without braces compare the name as written, prefix included; braced parts compare URI and
  // local name. A trailing slash makes the selector malformed, and it then matches nothing.
  const struct {
    const char* selector;
    const xmltree::Node* element;
    bool matches;
  } cases[] = {
      {"Item", Find(root, "Item"), true},
      {"Items/Item", Find(root, "Item"), true},
      {"catalog/Items/Item", Find(root, "Item"), true},
      {"Items/Item", nested, false},
      {"group/Item", nested, true},
      {"Items/group/Item", nested, true},
      {"x/catalog/Items/Item", Find(root, "Item"), false},  // more parts than ancestors
      {"Item", Find(root, "x:Item"), false},
      {"x:Item", Find(root, "x:Item"), true},
      {"{urn:x}Item", Find(root, "x:Item"), true},
      {"{}Item", Find(root, "Item", 2), true},
      {"{urn:a}Thing", Find(root, "a:Thing"), true},
      {"{urn:a}Thing", Find(root, "Thing"), true},  // same URI, other spelling
      {"Thing", Find(root, "Thing"), true},         // unprefixed part: any default namespace
      {"Thing", Find(root, "a:Thing"), false},
      {"{}catalog/Items", Find(root, "Items"), true},
      {"*", Find(root, "Item"), false},
      {"", Find(root, "Item"), false},
      {"Items/", Find(root, "Item"), false},
  };
  for (const auto& c : cases) {
    ASSERT_NE(c.element, nullptr) << c.selector;
    EXPECT_EQ(MatchesSelector(c.selector, *c.element), c.matches) << c.selector << " on " << Path(*c.element);
  }
}

TEST(EffectiveTest, OwnRulesBySpecificityThenProfileOrder) {
  auto doc = ParseOrDie(kCatalog);
  ASSERT_TRUE(doc);
  const xmltree::Node& root = *doc->Root;
  // "Item" comes first although it is the weakest of its matches, so a search that stopped at the
  // first hit would fail here.
  Profile p = MakeProfile(
      "catalog", "",
      {MakeRule("Item", "attribute"), MakeRule("Items/Item", "element"), MakeRule("{}Item", "text"),  // 3 beats 2
       MakeRule("group/Item", "name"), MakeRule("{urn:a}Thing", "name"), MakeRule("Thing", "text")});
  EXPECT_EQ(Chosen(&p, Find(root, "Item")), "element");  // Items/Item scores 4
  EXPECT_EQ(Chosen(&p, Find(root, "Item", 2)), "text");  // {}Item scores 3, Item 2
  EXPECT_EQ(Chosen(&p, Find(root, "Item", 1)), "name");  // group/Item 4 against {}Item 3
  EXPECT_EQ(Chosen(&p, Find(root, "a:Thing")), "name");
  EXPECT_EQ(Chosen(&p, Find(root, "Thing")), "name");  // {urn:a}Thing 3 beats Thing 2

  // Equal specificity: the earlier rule wins.
  Profile tie = MakeProfile("catalog", "",
                            {MakeRule("Items/Item", "name"), MakeRule("catalog/Items/Item", "element"),
                             MakeRule("{}catalog/Item", "text"), MakeRule("{}Items/Item", "attribute")});
  // Only three of the rules compete. "{}catalog/Item" does not match, because the parent of this
  // Item is Items and not catalog.
  EXPECT_EQ(Chosen(&tie, Find(root, "Item")), "element");  // 6 beats 5 and 4
  // Both selectors score 4: two parts each, and braces in a later part earn no bonus.
  Profile equal = MakeProfile("catalog", "", {MakeRule("Items/Item", "name"), MakeRule("Items/{}Item", "element")});
  EXPECT_EQ(Chosen(&equal, Find(root, "Item")), "name");

  // A path rule of the element itself beats every selector.
  Profile path = p;
  // The path rule is added at the end to show that its place in the profile does not matter
  // against selectors.
  path.Rules.push_back(MakeRule("/{}catalog/{}Items/{}Item", "auto"));
  EXPECT_EQ(Chosen(&path, Find(root, "Item")), "auto");
}

TEST(EffectiveTest, ProfileDefaultAndInheritance) {
  auto doc = ParseOrDie(kCatalog);
  ASSERT_TRUE(doc);
  const xmltree::Node& root = *doc->Root;
  const xmltree::Node* nested = Find(root, "Item", 1);  // /catalog/Items/group/Item

  Rule items = MakeRule("/{}catalog/{}Items", "attribute");
  Rule def = MakeRule("*", "name", {}, "insignificant");
  Profile withDefault = MakeProfile("catalog", "", {items, def});
  // The profile default comes before anything inherited from a parent.
  EXPECT_EQ(Chosen(&withDefault, Find(root, "group")), "name");
  EXPECT_EQ(Chosen(&withDefault, Find(root, "Items")), "attribute");

  Profile inherit = MakeProfile("catalog", "", {items});
  EXPECT_EQ(Chosen(&inherit, Find(root, "group")), "attribute");
  EXPECT_EQ(Chosen(&inherit, nested), "attribute");
  EXPECT_EQ(Chosen(&inherit, Find(root, "Item", 2)), "none");
  EXPECT_EQ(Chosen(&inherit, &root), "none");

  // The nearest ancestor decides; selector rules are handed down unless
  // NoInherit is set, and then the next ancestor up is asked.
  Rule group = MakeRule("group", "text");
  Profile nearest = MakeProfile("catalog", "", {items, group});
  EXPECT_EQ(Chosen(&nearest, nested), "text");
  nearest.Rules[1].NoInherit = true;
  EXPECT_EQ(Chosen(&nearest, nested), "attribute");
  EXPECT_EQ(Chosen(&nearest, Find(root, "group")), "text");  // its own rule still applies

  // A path rule inferred for one place and marked so stays there; one that
  // people wrote is handed down whatever its flag says.
  Profile inferred = MakeProfile("catalog", "", {items});
  inferred.Rules[0].NoInherit = true;
  EXPECT_EQ(Chosen(&inferred, Find(root, "group")), "attribute");
  inferred.Rules[0].Origin = "automatic";
  EXPECT_EQ(Chosen(&inferred, Find(root, "group")), "none");
  EXPECT_EQ(Chosen(&inferred, Find(root, "Items")), "attribute");

  // Among inherited selector rules the first in profile order wins, whatever
  // their specificity.
  Profile order = MakeProfile("catalog", "", {MakeRule("group", "name"), MakeRule("Items/group", "element")});
  EXPECT_EQ(Chosen(&order, nested), "name");

  EXPECT_EQ(Chosen(nullptr, nested), "none");
  Profile empty = MakeProfile("catalog", "", {});
  EXPECT_EQ(Chosen(&empty, nested), "none");
}

TEST(EffectiveTest, DefaultOrderIsResolvedOnACopy) {
  auto doc = ParseOrDie(kCatalog);
  ASSERT_TRUE(doc);
  const xmltree::Node& root = *doc->Root;
  // Two "*" rules with different modes show that the first one serves as the profile default and
  // the second is never reached.
  Profile p = MakeProfile("catalog", "",
                          {MakeRule("/{}catalog/{}Items", "name", {}, "default"),
                           MakeRule("*", "name", {}, "insignificant"), MakeRule("*", "text")});
  auto own = Effective(&p, *Find(root, "Items"));
  ASSERT_TRUE(own);
  EXPECT_EQ(own->Order, "insignificant");  // the first profile default's order
  EXPECT_EQ(own->ConfiguredOrder, "default");
  EXPECT_EQ(p.Rules[0].Order, "default");  // the profile is untouched

  // Here the profile default itself governs, ahead of the rule that Items could hand down. It is
  // returned as stored, so ConfiguredOrder stays empty.
  auto fallback = Effective(&p, *Find(root, "group"));
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->Mode, "name");
  EXPECT_EQ(fallback->ConfiguredOrder, "");

  // Inherited rules are resolved too.
  Profile inherited = MakeProfile("catalog", "", {MakeRule("Items", "name", {}, "default")});
  auto still = Effective(&inherited, *Find(root, "group"));
  ASSERT_TRUE(still);
  EXPECT_EQ(still->Order, "default");  // no profile default to take the order from
  EXPECT_EQ(still->ConfiguredOrder, "");
  // Adding rules may move the vector's storage, but still is a copy and not a pointer into it.
  // From here on group has a path rule of its own, which replaces the inherited one.
  inherited.Rules.push_back(MakeRule("/{}catalog/{}Items/{}group", "text", {}, "default"));
  // This one does not match group; it is there to show that an unrelated rule is not used as a
  // source for the order.
  inherited.Rules.push_back(MakeRule("Items/Item", "name"));
  inherited.Rules.push_back(MakeRule("*", "name"));
  auto resolved = Effective(&inherited, *Find(root, "group"));
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->Mode, "text");
  // MakeRule gives "significant" when no order is passed, so this value comes from the "*" rule
  // added last.
  EXPECT_EQ(resolved->Order, "significant");
  EXPECT_EQ(resolved->ConfiguredOrder, "default");
}

TEST(EffectiveTest, AppliesDirectly) {
  auto doc = ParseOrDie(kCatalog);
  ASSERT_TRUE(doc);
  const xmltree::Node& root = *doc->Root;
  Profile p = MakeProfile("catalog", "", {MakeRule("/{}catalog/{}Items", "attribute"), MakeRule("Item", "name")});
  const xmltree::Node* items = Find(root, "Items");
  const xmltree::Node* group = Find(root, "group");
  EXPECT_TRUE(AppliesDirectly(&p.Rules[0], *items));
  // Effective would still choose this rule for group by inheritance; the difference is what this
  // function exists to tell.
  EXPECT_FALSE(AppliesDirectly(&p.Rules[0], *group));  // inherited only
  EXPECT_TRUE(AppliesDirectly(&p.Rules[1], *Find(root, "Item")));
  Rule def = MakeRule("*", "name");
  // The profile default governs group without being bound to it: its path is empty and "*" is
  // refused as a selector.
  EXPECT_FALSE(AppliesDirectly(&def, *group));
  EXPECT_FALSE(AppliesDirectly(nullptr, *group));
  // The copy Effective returns for a default order applies like the original.
  Profile ordered = MakeProfile("catalog", "", {MakeRule("group", "name", {}, "default"), def});
  auto copy = Effective(&ordered, *group);
  ASSERT_TRUE(copy);
  // The test looks at the rule's path and selector and not at its address, so a resolved copy will
  // do.
  EXPECT_TRUE(AppliesDirectly(&*copy, *group));
  // The pointer leads to the stored rule, whose order is still "default".
  EXPECT_EQ(EffectiveRule(&ordered, *group), &ordered.Rules[0]);
}

TEST(ProfileTest, FindAndWildcards) {
  Database db;
  db.Version = 2;
  db.Profiles = {MakeProfile("doc", "*", {MakeRule("*", "name")}), MakeProfile("doc", "urn:a", {}),
                 MakeProfile("doc", "*", {MakeRule("*", "text"), MakeRule("/{*}doc/{}part", "attribute")})};
  EXPECT_EQ(FindProfile(db, "urn:a", "doc"), &db.Profiles[1]);
  EXPECT_EQ(FindProfile(db, "urn:b", "doc"), &db.Profiles[2]);  // the last wildcard
  EXPECT_EQ(FindProfile(db, "", "doc"), &db.Profiles[2]);
  EXPECT_EQ(FindProfile(db, "urn:a", "other"), nullptr);

  // In a wildcard profile path rules never equal an element path, so only
  // the profile default and selectors take effect.
  auto doc = ParseOrDie("<doc xmlns=\"urn:b\"><part xmlns=\"\"/></doc>");
  ASSERT_TRUE(doc);
  const Profile* p = FindProfile(db, doc->Root->Name().URI, doc->Root->Name().Local);
  EXPECT_EQ(Chosen(p, Find(*doc->Root, "part")), "text");
}

}  // namespace
}  // namespace tarnel::rules
