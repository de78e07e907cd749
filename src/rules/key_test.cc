/*
 * Runs Key over a table of rules on two elements of one parsed document and compares either the
 * exact key text or the exact error message. A second test puts attribute values straight into a
 * small document and compares the key with what base::DumpJSON writes for the same values. The
 * local builders start from the shared MakeField and MakeRule helpers and switch on one flag. The
 * table rows hold pointers to nodes found through the document, so it has to stay alive while the
 * cases run.
 */
#include "rules/key.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "support/rules_builders.h"

namespace tarnel::rules {
namespace {

using testing::Find;
using testing::MakeField;
using testing::MakeRule;
using testing::MakeRuleWithFields;
using testing::ParseOrDie;

// A lexical field is matched by the name as written, prefix included. With x:uid it finds the
// attribute on item but not y:uid on prod, although both prefixes are bound to urn:x.
Field Lexical(std::string name) {
  Field f = MakeField(std::move(name));
  f.Lexical = true;
  return f;
}

// Trimming changes the value that goes into the key, not the lookup: uid in urn:x is still found
// by namespace, and " u1 " then becomes "u1".
Field Trimmed(std::string name, std::string ns = "") {
  Field f = MakeField(std::move(name), std::move(ns));
  f.TrimSpace = true;
  return f;
}

// Text mode uses no fields, so here the trim flag sits on the rule itself.
Rule TrimmedText() {
  Rule r = MakeRule("", "text", {}, "");
  r.TrimSpace = true;
  return r;
}

TEST(KeyTest, Modes) {
  // Prefixes x and y share one namespace so that matching by namespace and matching by written
  // name give different results. The item element holds a comment, character data, CDATA and an
  // instruction but no child element, so its text is " text <raw>", while prod has child elements
  // and must be refused in text mode. The two Dup elements provide the ambiguous field, and the
  // stray whitespace in uid, Code and currency shows whether trimming happened.
  auto doc = ParseOrDie(
      "<root xmlns:x=\"urn:x\" xmlns:y=\"urn:x\">"
      "<item id=\"7\" x:uid=\" u1 \" name=\"a&lt;b&amp;c&gt;\">"
      "<!-- note --> text <![CDATA[<raw>]]><?pi x?>"
      "</item>"
      "<prod y:uid=\"u2\">"
      "<Code>\n  C-1\t</Code>"
      "<Price currency=\" EUR\">10</Price>"
      "<Meta><Owner>bob</Owner><Tags><t/></Tags></Meta>"
      "<x:Ref>r1</x:Ref>"
      "<Dup>1</Dup><Dup>2</Dup>"
      "</prod>"
      "</root>");
  ASSERT_TRUE(doc);
  // The lookups are not checked here; the loop asserts that each row's element is non-null before
  // dereferencing it.
  const xmltree::Node* item = Find(*doc->Root, "item");
  const xmltree::Node* prod = Find(*doc->Root, "prod");
  const struct {
    const char* what;
    const xmltree::Node* element;
    Rule rule;
    const char* key;  // or the error message
    // Decides how the key column is read: as the key when true, as the error message when false.
    bool ok;
  } cases[] = {
      {"name", item, MakeRule("", "name", {}, ""), R"(["{}item"])", true},
      {"text skips comments and instructions", item, MakeRule("", "text", {}, ""),
       R"(["{}item"," text \u003craw\u003e"])", true},
      {"text trimmed", item, TrimmedText(), R"(["{}item","text \u003craw\u003e"])", true},
      {"text of an element with children", prod, MakeRule("", "text", {}, ""),
       "/{}root/{}prod: text identity requires scalar content", false},
      {"attribute", item, MakeRule("", "attribute", {"id"}, ""), R"(["{}item","7"])", true},
      {"attributes in field order, escaped", item, MakeRule("", "attribute", {"name", "id"}, ""),
       R"(["{}item","a\u003cb\u0026c\u003e","7"])", true},
      {"attribute by namespace", item, MakeRuleWithFields("", "attribute", {MakeField("uid", "urn:x")}, ""),
       R"(["{}item"," u1 "])", true},
      {"attribute by namespace, any prefix", prod, MakeRuleWithFields("", "attribute", {Trimmed("uid", "urn:x")}, ""),
       R"(["{}prod","u2"])", true},
      {"attribute trimmed", item, MakeRuleWithFields("", "attribute", {Trimmed("uid", "urn:x")}, ""),
       R"(["{}item","u1"])", true},
      {"lexical attribute", item, MakeRuleWithFields("", "attribute", {Lexical("x:uid")}, ""), R"(["{}item"," u1 "])",
       true},
      {"lexical attribute under another prefix", prod, MakeRuleWithFields("", "attribute", {Lexical("x:uid")}, ""),
       "/{}root/{}prod: missing attribute x:uid", false},
      {"attribute without namespace does not match a prefixed one", item, MakeRule("", "attribute", {"uid"}, ""),
       "/{}root/{}item: missing attribute uid", false},
      {"element", prod, MakeRule("", "element", {"Code"}, ""), R"(["{}prod","\n  C-1\t"])", true},
      {"element trimmed", prod, MakeRuleWithFields("", "element", {Trimmed("Code")}, ""), R"(["{}prod","C-1"])", true},
      {"element attribute segment", prod, MakeRuleWithFields("", "element", {Trimmed("Price/@currency")}, ""),
       R"(["{}prod","EUR"])", true},
      {"own attribute", item, MakeRule("", "element", {"@id"}, ""), R"(["{}item","7"])", true},
      {"segments after an attribute are ignored", item, MakeRule("", "element", {"@id/x/y"}, ""), R"(["{}item","7"])",
       true},
      {"missing key attribute", item, MakeRule("", "element", {"@code"}, ""),
       "/{}root/{}item: missing key attribute @code", false},
      {"prefixed attribute is not an @ segment", item, MakeRule("", "element", {"@uid"}, ""),
       "/{}root/{}item: missing key attribute @uid", false},
      {"nested element", prod, MakeRule("", "element", {"Meta/Owner"}, ""), R"(["{}prod","bob"])", true},
      {"several fields", prod, MakeRule("", "element", {"Meta/Owner", "Price"}, ""), R"(["{}prod","bob","10"])", true},
      {"repeated element", prod, MakeRule("", "element", {"Dup"}, ""), "/{}root/{}prod: repeated key element Dup",
       false},
      {"missing element", prod, MakeRule("", "element", {"Meta/None"}, ""),
       "/{}root/{}prod: missing key element Meta/None", false},
      {"element with children", prod, MakeRule("", "element", {"Meta/Tags"}, ""),
       "/{}root/{}prod: key element Meta/Tags must have a scalar value", false},
      {"element in a namespace", prod, MakeRuleWithFields("", "element", {MakeField("Ref", "urn:x")}, ""),
       R"(["{}prod","r1"])", true},
      {"lexical element", prod, MakeRuleWithFields("", "element", {Lexical("x:Ref")}, ""), R"(["{}prod","r1"])", true},
      {"the field namespace applies to every segment", prod,
       MakeRuleWithFields("", "element", {MakeField("Meta/Owner", "urn:x")}, ""),
       "/{}root/{}prod: missing key element Meta/Owner", false},
      {"auto has no key", item, MakeRule("", "auto", {}, ""), "invalid rule mode \"auto\"", false},
      {"unknown mode", item, MakeRule("", "Name", {}, ""), "invalid rule mode \"Name\"", false},
  };
  for (const auto& c : cases) {
    // ASSERT leaves the whole test, so a missing element or a wrong outcome stops the remaining
    // rows, while a mere text mismatch under EXPECT lets them run. The outcome has to be asserted
    // before the value or the error is read, since only one of them exists.
    ASSERT_NE(c.element, nullptr) << c.what;
    auto key = Key(c.rule, *c.element);
    if (c.ok) {
      ASSERT_TRUE(key.has_value()) << c.what << ": " << key.error().message;
      EXPECT_EQ(*key, c.key) << c.what;
    } else {
      ASSERT_FALSE(key.has_value()) << c.what << ": " << *key;
      EXPECT_EQ(key.error().message, c.key) << c.what;
    }
  }
}

// Keys are the compact JSON text the HTTP layer writes: the same bytes as
// base::DumpJSON of the values, whatever characters the values hold.
TEST(KeyTest, TextEqualsTheJSONWriter) {
  // These cover the places where JSON writers tend to differ: short escapes, other control
  // characters, HTML-sensitive characters, U+2028 and U+2029, and a byte that cannot occur in
  // UTF-8.
  const char* values[] = {
      "plain", "q\"b\\s",        "\b\f\n\r\t", "\x01\x1f\x7f", "<>&", "Имя 名前 😀", "\xE2\x80\xA8\xE2\x80\xA9",
      "",      "bad \xFF utf-8",
  };
  for (const char* v : values) {
    auto doc = ParseOrDie("<r/>");
    ASSERT_TRUE(doc);
    // The attribute is added to the tree directly because markup could not carry every value: \x01
    // is not allowed in XML 1.0, and a raw < or & would need escaping. A new document for each
    // value keeps v the only attribute on the root.
    doc->Root->Attributes.push_back(doc->MakeAttribute(" ", "v", "=", '"', "", "", v), *doc->Memory());
    auto key = Key(MakeRule("", "attribute", {"v"}, ""), *doc->Root);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(*key, base::DumpJSON(base::Json::array({"{}r", v}))) << v;
  }
}

}  // namespace
}  // namespace tarnel::rules
