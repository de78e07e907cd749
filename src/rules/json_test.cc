/*
 * Checks the JSON form of the rules types in both directions: the exact text written for a
 * database, that decoding and writing again gives the same text, and which inputs decoding
 * refuses. Values are compared as dumped text, so key order, null lists and escapes count too. The
 * refusals are tables of input and message, run through RuleFromJSON and DatabaseFromJSON.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include "rules/json.h"
#include "support/rules_builders.h"

namespace tarnel::rules {
namespace {

using testing::MakeField;
using testing::MakeProfile;
using testing::MakeRule;
using testing::MakeRuleWithFields;

// Two profiles cover full and empty lists. The first argument of MakeRule ends up as Path for
// "/{}a" and as Selector for "*", as the expected text shows.
TEST(JSONTest, KeysInDeclarationOrderAndEmptyListsAsNull) {
  Database db;
  db.Version = 2;
  Rule r = MakeRuleWithFields("/{}a", "attribute", {MakeField("id", "urn:<&>")});
  r.AllowDeleteAdd = true;
  Profile p = MakeProfile("a", "", {r, MakeRule("*", "name", {}, "default")});
  // Set on the second rule only, so the expected text shows the key both left out and written.
  p.Rules[1].ConfiguredOrder = "default";
  KnownElement k;
  k.Name = "item";
  k.Elements = {MakeField("Code")};
  p.KnownElements = {k};
  db.Profiles = {p, MakeProfile("b", "*", {})};
  EXPECT_EQ(base::DumpJSON(ToJSON(db)),
            R"({"XMLName":{"Space":"","Local":""},"Version":2,"Profiles":[)"
            R"({"Root":"a","Namespace":"","Rules":[)"
            R"({"Path":"/{}a","Selector":"","TrimSpace":false,"NoInherit":false,"AllowDeleteAdd":true,)"
            R"("Mode":"attribute","Order":"significant","Origin":"","Fields":[)"
            R"({"Name":"id","Namespace":"urn:\u003c\u0026\u003e","Lexical":false,"TrimSpace":false}]},)"
            R"({"Path":"","Selector":"*","TrimSpace":false,"NoInherit":false,"AllowDeleteAdd":false,)"
            R"("Mode":"name","Order":"default","ConfiguredOrder":"default","Origin":"","Fields":null}],)"
            R"("KnownElements":[{"Name":"item","Namespace":"","Attributes":null,"Elements":[)"
            R"({"Name":"Code","Namespace":"","Lexical":false,"TrimSpace":false}]}]},)"
            R"({"Root":"b","Namespace":"*","Rules":null,"KnownElements":null}]})");
}

TEST(JSONTest, RoundTrip) {
  Database db;
  db.Version = 2;
  Rule r = MakeRule("Item", "element", {"Price/@currency"}, "default");
  // Sets flags that are off by default, here and on the field, so a decoder that skipped one of
  // them would change the second dump.
  r.TrimSpace = r.NoInherit = true;
  r.Fields[0].Lexical = r.Fields[0].TrimSpace = true;
  r.ConfiguredOrder = "default";
  r.Origin = "manual";
  db.Profiles = {MakeProfile("a", "urn:a", {r})};
  auto back = DatabaseFromJSON(ToJSON(db));
  ASSERT_TRUE(back.has_value()) << back.error().message;
  // Compares dumps, so a member that ToJSON does not write would go unnoticed here; the exact text
  // in the test above covers that side.
  EXPECT_EQ(base::DumpJSON(ToJSON(*back)), base::DumpJSON(ToJSON(db)));
  auto rule = RuleFromJSON(ToJSON(r));
  ASSERT_TRUE(rule.has_value());
  EXPECT_EQ(base::DumpJSON(ToJSON(*rule)), base::DumpJSON(ToJSON(r)));
}

TEST(JSONTest, DecodingIsStrict) {
  const struct {
    const char* json;
    const char* message;  // empty: accepted
  } rules[] = {
      {R"({"Mode":"name","Fields":null})", ""},
      {R"({"Mode":"name","Fields":[]})", ""},
      {R"({})", ""},
      {R"({"Mode":"name","Colour":"red"})", "json: unknown field \"Colour\""},
      {R"({"Fields":[{"Name":"a","Extra":1}]})", "json: unknown field \"Extra\""},
      {R"({"Mode":1})", "json: field \"Mode\" must be a string"},
      {R"({"TrimSpace":"true"})", "json: field \"TrimSpace\" must be a boolean"},
      {R"({"Fields":{}})", "json: field \"Fields\" must be a list"},
      {R"([])", "json: expected object"},
  };
  for (const auto& c : rules) {
    // The inputs are well-formed JSON, so a refusal has to come from the decoder and not from the
    // parser.
    auto j = base::ParseJSON(c.json);
    ASSERT_TRUE(j.has_value()) << c.json;
    auto r = RuleFromJSON(*j);
    if (std::string(c.message).empty()) {
      // The message after << is evaluated only when the check fails, so error() is not touched on
      // a success.
      EXPECT_TRUE(r.has_value()) << c.json << ": " << r.error().message;
    } else {
      ASSERT_FALSE(r.has_value()) << c.json;
      EXPECT_EQ(r.error().message, c.message) << c.json;
    }
  }
  // Nested errors arrive unchanged: a bad Name deep inside KnownElements is reported by its field
  // alone, without the path to it. The Version values cover a fraction, a string and 4294967297,
  // which is 2^32 + 1 and would pass as 1 if it were merely cut to 32 bits.
  const struct {
    const char* json;
    const char* message;
  } databases[] = {
      {R"({"XMLName":{"Space":"x","Local":"y"},"Version":2,"Profiles":null})", ""},
      {R"({"Version":1,"Profiles":[{"Root":"a","Rules":[],"KnownElements":null}]})", ""},
      {R"({"Version":1.5})", "json: field \"Version\" must be an integer"},
      {R"({"Version":"2"})", "json: field \"Version\" must be an integer"},
      {R"({"Version":4294967297})", "json: field \"Version\" must be an integer"},
      {R"({"XMLName":{"Prefix":""}})", "json: unknown field \"Prefix\""},
      {R"({"Profiles":[{"Root":"a","Rules":[{"Order":"x","Unknown":true}]}]})", "json: unknown field \"Unknown\""},
      {R"({"Profiles":[{"Root":"a","KnownElements":[{"Name":"k","Attributes":[{"Name":1}]}]}]})",
       "json: field \"Name\" must be a string"},
  };
  for (const auto& c : databases) {
    auto j = base::ParseJSON(c.json);
    ASSERT_TRUE(j.has_value()) << c.json;
    auto r = DatabaseFromJSON(*j);
    // As above, an empty message marks input that must be accepted, such as XMLName with values
    // that decoding then ignores.
    if (std::string(c.message).empty()) {
      EXPECT_TRUE(r.has_value()) << c.json << ": " << r.error().message;
    } else {
      ASSERT_FALSE(r.has_value()) << c.json;
      EXPECT_EQ(r.error().message, c.message) << c.json;
    }
  }
}

}  // namespace
}  // namespace tarnel::rules
