/*
 * Pins down the written form of a rule database: exact bytes, omitted and mandatory attributes,
 * refused characters and survival of a reload. EveryField builds the rich database used by both
 * the golden comparison and the write, load, write round, so a change to it affects both tests and
 * the golden file. The other tests build small databases of their own.
 */
#include "rules/write.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "rules/database.h"
#include "support/rules_builders.h"

namespace tarnel::rules {
namespace {

using testing::MakeField;
using testing::MakeProfile;
using testing::MakeRule;
using testing::MakeRuleWithFields;

const std::string kGolden = std::string(TARNEL_SOURCE_DIR) + "/src/rules/testdata/golden.xml";

// A database that uses every field of every type, and values that need
// every character reference of the written form.
Database EveryField() {
  Rule def = MakeRule("*", "name", {}, "insignificant");
  def.Origin = "manual";

  Rule items =
      MakeRuleWithFields("/{}catalog/{}items", "attribute", {MakeField("id"), MakeField("code", "urn:x")}, "default");
  items.AllowDeleteAdd = true;
  items.Origin = "automatic";
  items.ConfiguredOrder = "default";  // never written

  Rule text = MakeRule("x:Item", "text");
  text.TrimSpace = true;
  text.NoInherit = true;

  Field lexical = MakeField("x:Name");
  lexical.Lexical = true;
  Field currency = MakeField("Price/@currency");
  currency.TrimSpace = true;
  Rule item = MakeRuleWithFields("/{}catalog/{}items/{}item", "element", {lexical, currency});

  Profile catalog = MakeProfile("catalog", "", {def, items, text, item});
  // The two known elements cover both closing forms: this one has child lines, while bare has none
  // and is closed on its start line.
  KnownElement known;
  known.Name = "item";
  known.Attributes = {MakeField("id")};
  Field code = MakeField("Code", "urn:x");
  code.Lexical = true;
  code.TrimSpace = true;
  known.Elements = {code};
  KnownElement bare;
  bare.Name = "price";
  bare.Namespace = "urn:p";
  catalog.KnownElements = {known, bare};

  Rule odd = MakeRule("*", "name");
  // Holds the eight characters that become references, plus Cyrillic letters, which are copied as
  // UTF-8 bytes.
  odd.Origin = "q\" a' amp& lt< gt> tab\t lf\n cr\r Имя";

  Database db;
  db.Version = 2;
  // WriteLoadWriteIsAFixedPoint picks profiles and rules by index, so their order matters here.
  db.Profiles = {catalog, MakeProfile("doc", "*", {}), MakeProfile("odd", "urn:a\"b'c&d<e>f", {odd})};
  return db;
}

// The comparison is byte for byte, so an intended change of the format needs golden.xml changed
// with it.
TEST(WriteTest, GoldenBytes) {
  auto written = Serialize(EveryField());
  ASSERT_TRUE(written.has_value()) << written.error().message;
  auto golden = base::ReadFile(kGolden);
  ASSERT_TRUE(golden.has_value()) << golden.error().message;
  EXPECT_EQ(*written, *golden);
}

TEST(WriteTest, EmptyDatabase) {
  Database db;
  db.Version = 1;
  EXPECT_EQ(*Serialize(db), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tarnel version=\"1\"></tarnel>\n");
  EXPECT_EQ(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n").size(), 39u);
}

// Serialize does not validate, so an empty mode and order are still written. Empty path, selector
// and namespace are left out, whereas root, mode, order and the field name stay.
TEST(WriteTest, RequiredAttributesAreWrittenEvenWhenEmpty) {
  Database db;
  db.Version = 1;
  db.Profiles = {MakeProfile("", "", {MakeRule("", "", {""}, "")})};
  EXPECT_EQ(*Serialize(db),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<tarnel version=\"1\">\n"
            "  <profile root=\"\">\n"
            "    <rule mode=\"\" order=\"\">\n"
            "      <field name=\"\"></field>\n"
            "    </rule>\n"
            "  </profile>\n"
            "</tarnel>\n");
}

TEST(WriteTest, RefusesTextThatXMLCannotCarry) {
  // The cases are U+0001, a byte that never occurs in UTF-8, and U+FFFE, one above the end of its
  // allowed range. The first literal is split because \x01b would be read as a single hex escape.
  for (const char* bad : {"a\x01"
                          "b",
                          "a\xFF", "\xEF\xBF\xBE"}) {
    Database db;
    db.Version = 1;
    db.Profiles = {MakeProfile("root", "", {MakeRule("/{}root", "name")})};
    db.Profiles[0].Rules[0].Origin = bad;
    auto r = Serialize(db);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_TRUE(r.error().message.starts_with("rules value ")) << r.error().message;
  }
}

TEST(WriteTest, WriteLoadWriteIsAFixedPoint) {
  auto first = Serialize(EveryField());
  ASSERT_TRUE(first.has_value());
  auto loaded = LoadBytes(*first);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
  auto second = Serialize(*loaded);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, *first);
  // The values came back exactly, references and all.
  EXPECT_EQ(loaded->Profiles[2].Namespace, "urn:a\"b'c&d<e>f");
  EXPECT_EQ(loaded->Profiles[2].Rules[0].Origin, "q\" a' amp& lt< gt> tab\t lf\n cr\r Имя");
  // EveryField sets this to "default" on the items rule; the writer skips it, so it comes back
  // empty.
  EXPECT_EQ(loaded->Profiles[0].Rules[1].ConfiguredOrder, "");
}

}  // namespace
}  // namespace tarnel::rules
