#include "rules/learned.h"

#include <gtest/gtest.h>

#include "rules/validate.h"
#include "support/rules_builders.h"

namespace tarnel::rules {
namespace {

using testing::MakeDatabase;
using testing::MakeProfile;
using testing::MakeRule;

TEST(AppendLearnedTest, ChoosesTheProfileAsMergesDo) {
  // An exact profile wins over wildcards; without one, the last wildcard
  // profile of the root takes the rules itself (no exact copy is made);
  // without either, a new empty profile for the root is added last.
  const struct {
    std::string uri;
    size_t profile;
  } cases[] = {{"urn:a", 1}, {"urn:other", 2}};
  for (const auto& c : cases) {
    Database db = MakeDatabase(2, {MakeProfile("doc", "*", {}), MakeProfile("doc", "urn:a", {}),
                                   MakeProfile("doc", "*", {}), MakeProfile("other", "urn:other", {})});
    AppendLearned(db, c.uri, "doc", std::vector{MakeRule("Item", "attribute", {"id"})}, {});
    ASSERT_EQ(db.Profiles.size(), 4u) << c.uri;
    for (size_t i = 0; i < db.Profiles.size(); ++i) {
      EXPECT_EQ(db.Profiles[i].Rules.size(), i == c.profile ? 1u : 0u) << c.uri << " profile " << i;
    }
  }

  // A rule learned for one place of a document that a wildcard profile
  // governs is not stored there, where it would make the file invalid.
  Database wild = MakeDatabase(2, {MakeProfile("doc", "*", {MakeRule("Item", "attribute", {"id"})})});
  AppendLearned(wild, "", "doc",
                std::vector{MakeRule("/{}doc/{}list/{}Item", "text"), MakeRule("Entry", "attribute", {"key"})}, {});
  ASSERT_EQ(wild.Profiles.size(), 1u);
  ASSERT_EQ(wild.Profiles[0].Rules.size(), 2u);
  EXPECT_EQ(wild.Profiles[0].Rules[1].Selector, "Entry");
  EXPECT_TRUE(Validate(wild).has_value());

  Database db = MakeDatabase(1, {MakeProfile("doc", "urn:a", {})});
  AppendLearned(db, "urn:b", "doc", std::vector{MakeRule("/{urn:b}doc/{urn:b}Item", "text")}, {});
  ASSERT_EQ(db.Profiles.size(), 2u);
  EXPECT_EQ(db.Profiles[1].Root, "doc");
  EXPECT_EQ(db.Profiles[1].Namespace, "urn:b");
  ASSERT_EQ(db.Profiles[1].Rules.size(), 1u);
  EXPECT_TRUE(db.Profiles[1].KnownElements.empty());
}

TEST(AppendLearnedTest, KnownRulesAreNeverReplaced) {
  Database db = MakeDatabase(2, {MakeProfile("doc", "", {MakeRule("Item", "name"), MakeRule("/{}doc/{}a", "text")})});
  const std::vector learned = {MakeRule("Item", "attribute", {"id"}), MakeRule("/{}doc/{}a", "name"),
                               MakeRule("/{}doc/{}Item", "text"), MakeRule("Other", "text"), MakeRule("Other", "name")};
  AppendLearned(db, "", "doc", learned, {});
  const std::vector<Rule>& rules = db.Profiles[0].Rules;
  ASSERT_EQ(rules.size(), 4u);
  EXPECT_EQ(rules[0].Mode, "name");
  EXPECT_EQ(rules[1].Mode, "text");
  // Same selector, other path (and the reverse) is a different rule.
  EXPECT_EQ(rules[2].Path, "/{}doc/{}Item");
  // The first of two learned rules for one selector is kept.
  EXPECT_EQ(rules[3].Selector, "Other");
  EXPECT_EQ(rules[3].Mode, "text");

  // A second run with the same rules adds nothing.
  AppendLearned(db, "", "doc", learned, {});
  EXPECT_EQ(db.Profiles[0].Rules.size(), 4u);
}

TEST(AppendLearnedTest, VersionRisesOnlyForRulesThatNeedIt) {
  Rule trimmed = MakeRule("/{}doc/{}a", "text");
  trimmed.TrimSpace = true;
  const struct {
    const char* name;
    int version;
    Rule rule;
    int want;
  } cases[] = {
      {"path rule", 1, MakeRule("/{}doc/{}a", "text"), 1},
      {"selector rule", 1, MakeRule("a", "text"), 2},
      {"trim-space rule", 1, trimmed, 2},
      {"already version 2", 2, MakeRule("/{}doc/{}a", "text"), 2},
  };
  for (const auto& c : cases) {
    Database db = MakeDatabase(c.version, {});
    AppendLearned(db, "", "doc", std::vector{c.rule}, {});
    EXPECT_EQ(db.Version, c.want) << c.name;
  }
  // A rule that is skipped changes no version either.
  Database db = MakeDatabase(1, {MakeProfile("doc", "", {MakeRule("a", "text")})});
  AppendLearned(db, "", "doc", std::vector{MakeRule("a", "name")}, {});
  EXPECT_EQ(db.Version, 1);
}

// A rule learned under a profile default says order "default". It is stored
// so that the file stays valid: as it is where the profile stored into has
// its own default, and with the order that applied where it has none (a
// personal file under a shared file with the default).
TEST(AppendLearnedTest, DefaultOrderIsStoredOnlyBesideADefault) {
  const Database applied = MakeDatabase(2, {MakeProfile("doc", "", {MakeRule("*", "name", {}, "insignificant")})});
  const std::vector learned = {MakeRule("item", "attribute", {"id"}, "default"),
                               MakeRule("/{}doc/{}a", "text", {}, "significant")};
  const struct {
    const char* name;
    Database stored;
    std::string order;
  } cases[] = {
      {"empty personal file", MakeDatabase(1, {}), "insignificant"},
      {"profile without default", MakeDatabase(2, {MakeProfile("doc", "", {MakeRule("b", "name")})}), "insignificant"},
      {"profile with its own default",
       MakeDatabase(2, {MakeProfile("doc", "", {MakeRule("*", "name", {}, "significant")})}), "default"},
  };
  for (const auto& c : cases) {
    Database db = c.stored;
    AppendLearned(db, "", "doc", learned, applied);
    const std::vector<Rule>& rules = db.Profiles.back().Rules;
    ASSERT_GE(rules.size(), 2u) << c.name;
    EXPECT_EQ(rules[rules.size() - 2].Order, c.order) << c.name;
    EXPECT_EQ(rules.back().Order, "significant") << c.name;
    auto valid = Validate(db);
    EXPECT_TRUE(valid) << c.name << ": " << valid.error().message;
  }
}

}  // namespace
}  // namespace tarnel::rules
