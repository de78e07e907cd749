/*
 * Feeds Validate a table of small databases, each with the exact message expected, or an empty one
 * when the database is valid. The helpers take a finished profile, rule or field, change one
 * property and return it, so a case can be written as a single expression. A case normally breaks
 * one rule and keeps the rest valid, because Validate stops at the first violation and an
 * additional fault could hide the one meant.
 */
#include "rules/validate.h"

#include <gtest/gtest.h>

#include "support/rules_builders.h"

namespace tarnel::rules {
namespace {

using testing::MakeDatabase;
using testing::MakeField;
using testing::MakeProfile;
using testing::MakeRule;
using testing::MakeRuleWithFields;

// Holds the database by value, so the table can be built completely before the first check runs.
struct Case {
  // Printed when the case fails; with all cases in one test it is what identifies the row.
  const char* what;
  Database db;
  const char* message;  // empty: valid
};

// Takes the profile by value and hands it back changed, so the call can stand inside the list
// given to MakeDatabase.
Profile WithKnown(Profile p, std::vector<KnownElement> known) {
  p.KnownElements = std::move(known);
  return p;
}

// The edit is a plain function pointer, so the lambdas passed in must not capture anything. It
// works on a copy: With(name, ...) leaves the shared rule name as it was for the other cases.
Rule With(Rule r, void (*edit)(Rule&)) {
  edit(r);
  return r;
}

// A namespace is accepted here although Validate refuses it on a lexical field, since one case
// needs just that combination.
Field Lexical(std::string name, std::string ns = "") {
  Field f = MakeField(std::move(name), std::move(ns));
  f.Lexical = true;
  return f;
}

// Sets the flag on the field, not on the rule. The two are checked in different places and give
// different messages: "field trim-space requires rules version 2" and "trim-space requires rules
// version 2".
Field Trimmed(std::string name) {
  Field f = MakeField(std::move(name));
  f.TrimSpace = true;
  return f;
}

// Many features are tried in version 1 with input that version 2 would accept, so that the version
// alone causes the failure. The lexical field "x:Name", for example, passes in version 2 and is
// refused in version 1. The expected texts include the quoting, as in "invalid name selector
// \"Item\"".
std::vector<Case> Cases() {
  // A valid version 1 rule, used as the base for edits. Listed twice in one profile it gives the
  // duplicate path case.
  const Rule name = MakeRule("/{}root/{}a", "name");
  // A profile default with an order of its own. It is placed after the rule with order "default",
  // which shows that the search for it covers the whole profile and not just the rules before.
  const Rule def = MakeRule("*", "name", {}, "insignificant");
  // The cases follow the order of the checks in Validate: version, roots, known elements,
  // namespace wildcard, then the rule's identity, flags, order, mode and fields. A first argument
  // such as "Item" or "*" is expected to end up as the selector and one such as "/{}root" as the
  // path. The last case has both an unknown mode and an unknown order; the order is checked first,
  // so its message is the one returned. A new check belongs at the matching place, with a case for
  // each version where the two differ.
  return {
      {"version 0", MakeDatabase(0, {}), "unsupported rules version 0"},
      {"version 3", MakeDatabase(3, {}), "unsupported rules version 3"},
      {"empty version 1", MakeDatabase(1, {}), ""},
      {"same root in two namespaces", MakeDatabase(1, {MakeProfile("root", "", {}), MakeProfile("root", "urn:x", {})}),
       ""},
      {"duplicate root", MakeDatabase(1, {MakeProfile("root", "urn:x", {}), MakeProfile("root", "urn:x", {})}),
       "missing or duplicate profile root {urn:x}root"},
      {"empty root", MakeDatabase(1, {MakeProfile("", "", {})}), "missing or duplicate profile root {}"},
      {"known element in version 1", MakeDatabase(1, {WithKnown(MakeProfile("root", "", {}), {{"k", "", {}, {}}})}),
       "invalid or duplicate known element {}k"},
      {"known element without name", MakeDatabase(2, {WithKnown(MakeProfile("root", "", {}), {{"", "urn:k", {}, {}}})}),
       "invalid or duplicate known element {urn:k}"},
      {"duplicate known element",
       MakeDatabase(2, {WithKnown(MakeProfile("root", "", {}), {{"k", "u", {}, {}}, {"k", "u", {}, {}}})}),
       "invalid or duplicate known element {u}k"},
      {"known element fields are not checked",
       MakeDatabase(2, {WithKnown(MakeProfile("root", "", {}),
                                  {{"k", "", {MakeField("")}, {MakeField("")}}, {"j", "", {}, {}}})}),
       ""},
      {"namespace wildcard in version 1", MakeDatabase(1, {MakeProfile("root", "*", {})}),
       "namespace wildcard requires rules version 2"},
      {"selector in version 1", MakeDatabase(1, {MakeProfile("root", "", {MakeRule("Item", "name")})}),
       "invalid name selector \"Item\""},
      {"path and selector",
       MakeDatabase(2,
                    {MakeProfile("root", "", {With(MakeRule("Item", "name"), [](Rule& r) { r.Path = "/{}root"; })})}),
       "invalid name selector \"Item\""},
      {"malformed selector", MakeDatabase(2, {MakeProfile("root", "", {MakeRule("a//b", "name")})}),
       "invalid name selector \"a//b\""},
      {"root path itself", MakeDatabase(1, {MakeProfile("root", "", {MakeRule("/{}root", "name")})}), ""},
      {"deep path", MakeDatabase(1, {MakeProfile("root", "", {MakeRule("/{}root/{}a/{}b", "name")})}), ""},
      {"path without braces", MakeDatabase(1, {MakeProfile("root", "", {MakeRule("/root/a", "name")})}),
       "invalid or duplicate rule path \"/root/a\""},
      {"path of a longer root", MakeDatabase(1, {MakeProfile("root", "", {MakeRule("/{}rootx/{}a", "name")})}),
       "invalid or duplicate rule path \"/{}rootx/{}a\""},
      {"empty path", MakeDatabase(1, {MakeProfile("root", "", {MakeRule("", "name")})}),
       "invalid or duplicate rule path \"\""},
      {"duplicate path", MakeDatabase(1, {MakeProfile("root", "", {name, name})}), "duplicate rule \"/{}root/{}a\""},
      {"duplicate selector",
       MakeDatabase(2, {MakeProfile("root", "", {MakeRule("Item", "name"), MakeRule("Item", "text")})}),
       "duplicate rule \"selector:Item\""},
      {"trim-space in version 1",
       MakeDatabase(1, {MakeProfile("root", "", {With(name, [](Rule& r) { r.TrimSpace = true; })})}),
       "trim-space requires rules version 2"},
      {"no-inherit in version 1",
       MakeDatabase(1, {MakeProfile("root", "", {With(name, [](Rule& r) { r.NoInherit = true; })})}),
       "trim-space requires rules version 2"},
      {"empty order", MakeDatabase(1, {MakeProfile("root", "", {MakeRule("/{}root", "name", {}, "")})}),
       "invalid child order \"\""},
      {"unknown order", MakeDatabase(1, {MakeProfile("root", "", {MakeRule("/{}root", "name", {}, "sorted")})}),
       "invalid child order \"sorted\""},
      {"default order in version 1",
       MakeDatabase(1, {MakeProfile("root", "", {MakeRule("/{}root", "name", {}, "default")})}),
       "default order requires a profile default"},
      {"default order without profile default",
       MakeDatabase(2, {MakeProfile("root", "", {MakeRule("/{}root", "name", {}, "default")})}),
       "default order requires a profile default"},
      {"default order on the profile default",
       MakeDatabase(2, {MakeProfile("root", "", {MakeRule("*", "name", {}, "default")})}),
       "default order requires a profile default"},
      {"default order with a later profile default",
       MakeDatabase(2, {MakeProfile("root", "", {MakeRule("/{}root", "name", {}, "default"), def})}), ""},
      {"auto on the profile default", MakeDatabase(2, {MakeProfile("root", "", {MakeRule("*", "auto")})}), ""},
      {"auto on another rule", MakeDatabase(2, {MakeProfile("root", "", {MakeRule("Item", "auto")})}),
       "auto mode is only allowed for the profile default"},
      {"auto in version 1", MakeDatabase(1, {MakeProfile("root", "", {MakeRule("/{}root", "auto")})}),
       "auto mode is only allowed for the profile default"},
      {"auto with fields", MakeDatabase(2, {MakeProfile("root", "", {MakeRule("*", "auto", {"id"})})}),
       "auto mode is only allowed for the profile default"},
      {"name with fields", MakeDatabase(1, {MakeProfile("root", "", {MakeRule("/{}root", "name", {"id"})})}),
       "name rule cannot have fields"},
      {"text with fields", MakeDatabase(1, {MakeProfile("root", "", {MakeRule("/{}root", "text", {"id"})})}),
       "text rule cannot have fields"},
      {"attribute path rule without fields",
       MakeDatabase(1, {MakeProfile("root", "", {MakeRule("/{}root/{}a", "attribute")})}),
       "rule /{}root/{}a requires fields"},
      {"attribute selector rule without fields",
       MakeDatabase(2, {MakeProfile("root", "", {MakeRule("Item", "attribute")})}), "rule  requires fields"},
      {"empty field", MakeDatabase(1, {MakeProfile("root", "", {MakeRule("/{}root/{}a", "element", {"code", ""})})}),
       "empty field in /{}root/{}a"},
      {"lexical field",
       MakeDatabase(2, {MakeProfile("root", "", {MakeRuleWithFields("/{}root", "attribute", {Lexical("x:Name")})})}),
       ""},
      {"lexical field in version 1",
       MakeDatabase(1, {MakeProfile("root", "", {MakeRuleWithFields("/{}root", "attribute", {Lexical("x:Name")})})}),
       "invalid lexical field \"x:Name\""},
      {"lexical field with namespace",
       MakeDatabase(
           2, {MakeProfile("root", "", {MakeRuleWithFields("/{}root", "attribute", {Lexical("x:Name", "urn:x")})})}),
       "invalid lexical field \"x:Name\""},
      {"lexical field with a path",
       MakeDatabase(2, {MakeProfile("root", "", {MakeRuleWithFields("/{}root", "element", {Lexical("a/b")})})}),
       "invalid lexical field \"a/b\""},
      {"field trim-space in version 1",
       MakeDatabase(1, {MakeProfile("root", "", {MakeRuleWithFields("/{}root", "attribute", {Trimmed("id")})})}),
       "field trim-space requires rules version 2"},
      {"empty mode", MakeDatabase(1, {MakeProfile("root", "", {MakeRule("/{}root", "")})}),
       "invalid identification mode \"\""},
      {"unknown mode", MakeDatabase(1, {MakeProfile("root", "", {MakeRule("/{}root", "key")})}),
       "invalid identification mode \"key\""},
      {"checks stop at the first violation",
       MakeDatabase(1, {MakeProfile("root", "", {MakeRule("/{}root", "key", {}, "sorted")})}),
       "invalid child order \"sorted\""},
  };
}

// All cases run in one test and report their label, so a failure can be traced to its row.
TEST(ValidateTest, ReportsTheFirstViolation) {
  for (const Case& c : Cases()) {
    auto r = Validate(c.db);
    if (std::string(c.message).empty()) {
      // The message is read only when the result is a failure; a successful result has no error to
      // ask for.
      EXPECT_TRUE(r.has_value()) << c.what << ": " << (r ? "" : r.error().message);
    } else {
      // Must be fatal, because the next line reads the error, which exists only on failure. It
      // also ends the loop, so the cases after this one are not run.
      ASSERT_FALSE(r.has_value()) << c.what;
      // Compares the whole text, so a change in wording, quoting or the order of checks shows up
      // here.
      EXPECT_EQ(r.error().message, c.message) << c.what;
    }
  }
}

}  // namespace
}  // namespace tarnel::rules
