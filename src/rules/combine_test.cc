/*
 * Checks that Clone shares nothing with its source, that Put replaces, appends, seeds profiles and
 * raises the version as needed, and that Overlay lets the main database win without disturbing the
 * personal order. Whole databases are compared through their JSON text, rule lists through short
 * strings that show position and mode together.
 */
#include "rules/combine.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "rules/json.h"
#include "support/rules_builders.h"

namespace tarnel::rules {
namespace {

using testing::MakeDatabase;
using testing::MakeField;
using testing::MakeProfile;
using testing::MakeRule;

// Equal dumps stand for equal databases, but only for what the JSON carries; XMLName has to be
// checked separately.
std::string Dump(const Database& db) { return base::DumpJSON(ToJSON(db)); }

// Rules of a profile as "selector-or-path:mode" items.
std::vector<std::string> Rules(const Profile& p) {
  std::vector<std::string> out;
  for (const Rule& r : p.Rules) out.push_back((r.Selector.empty() ? r.Path : r.Selector) + ":" + r.Mode);
  return out;
}

TEST(CloneTest, DeepCopyWithoutXMLName) {
  Database db = MakeDatabase(2, {MakeProfile("a", "urn:a", {MakeRule("Item", "attribute", {"id"}, "default")})});
  db.XMLName = {"urn:x", "tarnel"};
  // The value is set by hand because it must survive a clone, although it is never stored in a
  // file.
  db.Profiles[0].Rules[0].ConfiguredOrder = "default";
  db.Profiles[0].Rules[0].Origin = "manual";
  db.Profiles[0].KnownElements = {{"k", "", {MakeField("a")}, {MakeField("b")}}};
  Database copy = Clone(db);
  // The dumps match even though only the source has an XMLName.
  EXPECT_EQ(Dump(copy), Dump(db));
  EXPECT_EQ(copy.XMLName.Space, "");
  EXPECT_EQ(copy.XMLName.Local, "");
  EXPECT_EQ(copy.Profiles[0].Rules[0].ConfiguredOrder, "default");
  // Edits go two levels down, into a rule's fields and a known element's list, so a copy that
  // shared either would change the source too.
  copy.Profiles[0].Rules[0].Fields[0].Name = "changed";
  copy.Profiles[0].KnownElements[0].Elements.clear();
  EXPECT_EQ(db.Profiles[0].Rules[0].Fields[0].Name, "id");
  EXPECT_EQ(db.Profiles[0].KnownElements[0].Elements.size(), 1u);
}

TEST(PutTest, ReplacesOrAppendsAndRaisesTheVersion) {
  Database db = MakeDatabase(1, {MakeProfile("a", "", {MakeRule("/{}a/{}x", "name"), MakeRule("/{}a/{}y", "name")})});
  // Same path as the first rule, so its mode changes from name to text at position 0; the next
  // call finds no match and appends.
  Put(db, "", "a", MakeRule("/{}a/{}x", "text"));
  Put(db, "", "a", MakeRule("/{}a/{}z", "name"));
  // Path rules without trimming leave a version-1 database at version 1.
  EXPECT_EQ(db.Version, 1);
  EXPECT_EQ(Rules(db.Profiles[0]), (std::vector<std::string>{"/{}a/{}x:text", "/{}a/{}y:name", "/{}a/{}z:name"}));

  Put(db, "", "a", MakeRule("Item", "name"));
  EXPECT_EQ(db.Version, 2);

  Database trim = MakeDatabase(1, {});
  Rule t = MakeRule("/{}b", "text");
  // This is a path rule in a concrete namespace, so trimming alone must be what raises the
  // version.
  t.TrimSpace = true;
  Put(trim, "urn:b", "b", t);
  EXPECT_EQ(trim.Version, 2);
  ASSERT_EQ(trim.Profiles.size(), 1u);  // created for the new root
  EXPECT_EQ(trim.Profiles[0].Root, "b");
  EXPECT_EQ(trim.Profiles[0].Namespace, "urn:b");

  Database wild = MakeDatabase(1, {});
  Put(wild, "*", "c", MakeRule("/{*}c", "name"));
  EXPECT_EQ(wild.Version, 2);
  Database noInherit = MakeDatabase(1, {});
  Rule n = MakeRule("/{}d", "name");
  n.NoInherit = true;  // left for validation to report
  Put(noInherit, "", "d", n);
  EXPECT_EQ(noInherit.Version, 1);
}

TEST(PutTest, WildcardProfileSeedsANewExactProfile) {
  Profile wildcard = MakeProfile("doc", "*", {MakeRule("*", "name"), MakeRule("Item", "attribute", {"id"})});
  wildcard.KnownElements = {{"Item", "", {MakeField("id")}, {}}};
  Database db = MakeDatabase(2, {wildcard});
  // No exact profile for urn:d exists yet. The new one receives copies of both wildcard rules, and
  // then the inherited Item rule is replaced in its place.
  Put(db, "urn:d", "doc", MakeRule("Item", "text"));
  ASSERT_EQ(db.Profiles.size(), 2u);
  EXPECT_EQ(Rules(db.Profiles[0]), (std::vector<std::string>{"*:name", "Item:attribute"}));  // untouched
  EXPECT_EQ(db.Profiles[1].Namespace, "urn:d");
  EXPECT_EQ(Rules(db.Profiles[1]), (std::vector<std::string>{"*:name", "Item:text"}));
  EXPECT_EQ(db.Profiles[1].KnownElements.size(), 1u);

  // The exact profile is found next time; "*" itself goes to the wildcard.
  Put(db, "urn:d", "doc", MakeRule("Other", "name"));
  // With the namespace "*" the wildcard profile itself is the target, so no third profile appears
  // and its rules grow from two to three.
  Put(db, "*", "doc", MakeRule("Third", "name"));
  ASSERT_EQ(db.Profiles.size(), 2u);
  EXPECT_EQ(db.Profiles[1].Rules.size(), 3u);
  EXPECT_EQ(db.Profiles[0].Rules.size(), 3u);
}

TEST(OverlayTest, EmptyPersonalGivesTheMainDatabase) {
  // Main has version 2 and the empty personal one version 1, so equal dumps also show that the
  // higher version is kept.
  Database main = MakeDatabase(2, {MakeProfile("a", "", {MakeRule("*", "name")}), MakeProfile("b", "*", {})});
  Database out = Overlay(main, MakeDatabase(1, {}));
  EXPECT_EQ(Dump(out), Dump(main));
}

TEST(OverlayTest, MainWinsInThePersonalPositions) {
  Profile personalA =
      MakeProfile("a", "", {MakeRule("Own", "name"), MakeRule("Item", "text"), MakeRule("/{}a/{}mine", "name")});
  personalA.KnownElements = {{"k", "", {MakeField("personal")}, {}}, {"j", "", {}, {}}};
  Database personal = MakeDatabase(
      2, {MakeProfile("only", "", {MakeRule("/{}only", "name")}), personalA, MakeProfile("w", "urn:w", {})});
  Profile mainA =
      MakeProfile("a", "", {MakeRule("/{}a/{}shared", "name"), MakeRule("Item", "attribute", {"id"}, "insignificant")});
  mainA.KnownElements = {{"new", "", {}, {}}, {"k", "", {MakeField("main")}, {}}};
  Database main = MakeDatabase(1, {mainA, MakeProfile("w", "*", {MakeRule("/{*}w", "name")})});
  // The dumps are taken before the call to prove that neither input is modified.
  const std::string mainBefore = Dump(main), personalBefore = Dump(personal);

  Database out = Overlay(main, personal);
  EXPECT_EQ(Dump(main), mainBefore);
  EXPECT_EQ(Dump(personal), personalBefore);
  // The higher of main's 1 and personal's 2.
  EXPECT_EQ(out.Version, 2);
  ASSERT_EQ(out.Profiles.size(), 4u);
  EXPECT_EQ(out.Profiles[0].Root, "only");
  const Profile& a = out.Profiles[1];
  // Item keeps its second place but takes main's mode, the two personal rules stay where they
  // were, and the shared rule, new to this profile, comes last.
  EXPECT_EQ(Rules(a),
            (std::vector<std::string>{"Own:name", "Item:attribute", "/{}a/{}mine:name", "/{}a/{}shared:name"}));
  EXPECT_EQ(a.Rules[1].Order, "insignificant");
  ASSERT_EQ(a.KnownElements.size(), 3u);
  // The known element k is replaced at its personal position 0, j stays second and new is
  // appended.
  EXPECT_EQ(a.KnownElements[0].Attributes[0].Name, "main");
  EXPECT_EQ(a.KnownElements[1].Name, "j");
  EXPECT_EQ(a.KnownElements[2].Name, "new");
  // A wildcard profile of the main database is its own profile, not a
  // substitute for the exact one.
  EXPECT_EQ(out.Profiles[2].Namespace, "urn:w");
  // The personal urn:w profile stays empty: main's wildcard rule is not merged into it but lands
  // in a separate fourth profile.
  EXPECT_TRUE(out.Profiles[2].Rules.empty());
  EXPECT_EQ(out.Profiles[3].Namespace, "*");
  EXPECT_EQ(Rules(out.Profiles[3]), (std::vector<std::string>{"/{*}w:name"}));
}

}  // namespace
}  // namespace tarnel::rules
