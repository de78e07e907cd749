/*
 * Exercises loading from the raw bytes to validated records, mostly through LoadBytes on inline
 * XML, with Load used where the file system matters. The tables pair an input with its exact error
 * message, and an empty message has a special meaning stated at each table. Exact texts are
 * compared, so rewording an error in the loader breaks these tests.
 */
#include "rules/database.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "fileutil/write.h"
#include "rules/write.h"
#include "support/temp_dir.h"
#include "xmltree/parse.h"

namespace tarnel::rules {
namespace {

// Supplies the declaration and the root so that a test spells out only the profiles. Version 2 is
// the default; a test of version-1 limits passes "1".
std::string Wrap(const std::string& body, const std::string& version = "2") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tarnel version=\"" + version + "\">" + body + "</tarnel>";
}

// Builds a valid selector rule with one extra attribute, so the attribute under test is the only
// thing that can make loading fail. The value is inserted unescaped and must not contain quotes or
// markup.
std::string RuleWith(const std::string& attribute, const std::string& value) {
  return Wrap("<profile root=\"r\"><rule selector=\"*\" mode=\"name\" order=\"significant\" " + attribute + "=\"" +
              value + "\"/></profile>");
}

TEST(LoadTest, MissingFileIsAnEmptyVersionOneDatabase) {
  // The folder is missing as well as the file, and that still counts as a file that does not
  // exist.
  auto db = Load("/nonexistent-tarnel-folder/rules.xml");
  ASSERT_TRUE(db.has_value()) << db.error().message;
  EXPECT_EQ(db->Version, 1);
  EXPECT_TRUE(db->Profiles.empty());
}

TEST(LoadTest, OtherReadErrorsAreReported) {
  // A directory exists but cannot be read as a file, so the missing-file rule must not apply. The
  // leading "rules: " is the prefix that Load adds.
  auto db = Load("/tmp");
  ASSERT_FALSE(db.has_value());
  EXPECT_EQ(db.error().message, "rules: read /tmp: Is a directory");
}

// Two kinds of refusal are told apart. Text that is not a whole number in int range fails while
// reading, as with "1.0" or 99999999999, whereas 0, 7 and -1 are read as numbers and then rejected
// as unsupported. A missing and an empty version both end up as 0.
TEST(LoadTest, Version) {
  const struct {
    const char* xml;
    const char* message;  // empty: loads
    int version;
  } cases[] = {
      {"<tarnel></tarnel>", "unsupported rules version 0", 0},
      {"<tarnel version=\"\"/>", "unsupported rules version 0", 0},
      {"<tarnel version=\" 2 \"/>", "", 2},
      {"<tarnel version=\"1\"/>", "", 1},
      {"<tarnel version=\"7\"/>", "unsupported rules version 7", 0},
      {"<tarnel version=\"-1\"/>", "unsupported rules version -1", 0},
      {"<tarnel version=\"two\"/>", "rules file: invalid version \"two\"", 0},
      {"<tarnel version=\"1.0\"/>", "rules file: invalid version \"1.0\"", 0},
      {"<tarnel version=\"99999999999\"/>", "rules file: invalid version \"99999999999\"", 0},
  };
  for (const auto& c : cases) {
    auto db = LoadBytes(c.xml);
    // An empty message marks a row that must load; its version is compared only then.
    if (std::string(c.message).empty()) {
      ASSERT_TRUE(db.has_value()) << c.xml << ": " << db.error().message;
      EXPECT_EQ(db->Version, c.version) << c.xml;
    } else {
      ASSERT_FALSE(db.has_value()) << c.xml;
      EXPECT_EQ(db.error().message, c.message) << c.xml;
    }
  }
}

// Covers each accepted spelling, with surrounding white space and blank values included. Blank
// means false, the same as leaving the attribute out.
TEST(LoadTest, Booleans) {
  const struct {
    const char* value;
    bool parsed;
  } accepted[] = {{"true", true},   {"TRUE", true},   {"True", true},   {"t", true},
                  {"T", true},      {"1", true},      {" true ", true}, {"\ttrue\n", true},
                  {"false", false}, {"FALSE", false}, {"False", false}, {"f", false},
                  {"F", false},     {"0", false},     {"", false},      {"  ", false}};
  for (const auto& c : accepted) {
    auto db = LoadBytes(RuleWith("allow-delete-add", c.value));
    ASSERT_TRUE(db.has_value()) << c.value << ": " << db.error().message;
    EXPECT_EQ(db->Profiles[0].Rules[0].AllowDeleteAdd, c.parsed) << c.value;
  }
  // Near misses must be errors and not quietly become false. The message has to name both the
  // attribute and the element.
  for (const char* bad : {"yes", "on", "2", "tru"}) {
    auto db = LoadBytes(RuleWith("no-inherit", bad));
    ASSERT_FALSE(db.has_value()) << bad;
    EXPECT_EQ(db.error().message,
              "rules file: invalid boolean \"" + std::string(bad) + "\" in attribute no-inherit of <rule>");
  }
}

// One document mixes what must be read with what must be passed over: unknown attributes,
// comments, stray text, an unknown element and a prefixed root. The known element stands before
// the rules, and its child element before its attributes, so that the written order at the end
// differs from the order read.
TEST(LoadTest, ReadsRecordsByLocalNameInDocumentOrder) {
  const std::string xml =
      "<x:tarnel xmlns:x=\"urn:any\" xmlns=\"urn:default\" version=\"2\" extra=\"ignored\">\n"
      "  <!-- comments and unknown content are ignored -->\n"
      "  <profile root=\"catalog\" namespace=\"urn:c\" colour=\"red\">\n"
      "    <known-element name=\"item\">\n"
      "      <element name=\"Code\" trim-space=\"1\"/>\n"
      "      <attribute name=\"id\" lexical=\"false\"/>\n"
      "      <attribute name=\"uid\"/>\n"
      "    </known-element>\n"
      "    <unknown><rule path=\"/{urn:c}catalog/{}ignored\" mode=\"name\" order=\"significant\"/></unknown>\n"
      "    <rule path=\"/{urn:c}catalog/{}b\" mode=\"element\" order=\"insignificant\" origin=\"manual\">\n"
      "      <field name=\"x\" namespace=\"urn:f\"/>text<field xmlns:name=\"urn:declaration\" name=\"y\"/>\n"
      "    </rule>\n"
      "    <rule selector=\"Item\" mode=\"name\" order=\"significant\"/>\n"
      "  </profile>\n"
      "  <profile root=\"second\"/>\n"
      "</x:tarnel>\n";
  auto db = LoadBytes(xml);
  ASSERT_TRUE(db.has_value()) << db.error().message;
  // The root's prefix x decides its namespace, while the default namespace applies to the
  // unprefixed children. Both are accepted because only local names are matched.
  EXPECT_EQ(db->XMLName.Space, "urn:any");
  EXPECT_EQ(db->XMLName.Local, "tarnel");
  ASSERT_EQ(db->Profiles.size(), 2u);
  const Profile& p = db->Profiles[0];
  EXPECT_EQ(p.Namespace, "urn:c");
  // Two, not three: the rule inside the unknown element is no direct child of the profile.
  ASSERT_EQ(p.Rules.size(), 2u);
  EXPECT_EQ(p.Rules[0].Path, "/{urn:c}catalog/{}b");
  EXPECT_EQ(p.Rules[0].Origin, "manual");
  ASSERT_EQ(p.Rules[0].Fields.size(), 2u);
  EXPECT_EQ(p.Rules[0].Fields[0].Namespace, "urn:f");
  // The declaration xmlns:name comes first and has the local name "name" too, but it must not be
  // taken for the field's name.
  EXPECT_EQ(p.Rules[0].Fields[1].Name, "y");
  EXPECT_EQ(p.Rules[1].Selector, "Item");
  ASSERT_EQ(p.KnownElements.size(), 1u);
  // Both attributes are found although an element record precedes them, because each kind is
  // collected by its own walk.
  ASSERT_EQ(p.KnownElements[0].Attributes.size(), 2u);
  EXPECT_EQ(p.KnownElements[0].Attributes[1].Name, "uid");
  ASSERT_EQ(p.KnownElements[0].Elements.size(), 1u);
  EXPECT_TRUE(p.KnownElements[0].Elements[0].TrimSpace);

  // Written back, rules come before known elements and attributes before
  // elements.
  auto written = Serialize(*db);
  ASSERT_TRUE(written.has_value());
  // The first occurrence of each tag is enough to compare the order of the groups.
  const size_t rule = written->find("<rule "), known = written->find("<known-element ");
  const size_t attribute = written->find("<attribute "), element = written->find("<element ");
  EXPECT_LT(rule, known);
  EXPECT_LT(attribute, element);
}

// The UTF-16 row gives its length, 20, because the text contains zero bytes that would end an
// ordinary C string: two bytes of byte-order mark plus nine characters of two bytes each.
TEST(LoadTest, RefusesFilesTheReaderMustNotAccept) {
  const struct {
    const char* what;
    std::string data;
    const char* message;  // empty: the parser's own message
  } cases[] = {
      {"wrong root", "<rules version=\"1\"/>", "rules file: root element is \"rules\", expected \"tarnel\""},
      {"document type", "<!DOCTYPE tarnel><tarnel version=\"1\"/>", "DTD and XML directives are not supported"},
      {"malformed", "<tarnel version=\"1\">", ""},
      {"declared windows-1251", "<?xml version=\"1.0\" encoding=\"windows-1251\"?><tarnel version=\"1\"/>",
       "rules file must be UTF-8, not windows-1251"},
      {"UTF-16", std::string("\xFF\xFE<\0t\0a\0r\0n\0e\0l\0/\0>\0", 20), "rules file must be UTF-8, not UTF-16LE"},
  };
  for (const auto& c : cases) {
    auto db = LoadBytes(c.data);
    ASSERT_FALSE(db.has_value()) << c.what;
    if (std::string(c.message).empty()) {
      // The expected text is taken from the parser itself, so this row checks that its message
      // arrives unaltered without fixing the wording here.
      auto parsed = xmltree::Parse(c.data);
      ASSERT_FALSE(parsed.has_value()) << c.what;
      EXPECT_EQ(db.error().message, parsed.error().message) << c.what;
    } else {
      EXPECT_EQ(db.error().message, c.message) << c.what;
    }
  }
  // A declaration that names UTF-8 in another spelling is fine.
  EXPECT_TRUE(LoadBytes("<?xml version=\"1.0\" encoding='utf-8'?><tarnel version=\"1\"/>").has_value());
}

// The name "utf8" is refused only where it stands in the XML declaration, whatever the quotes, the
// spaces around the equals sign or a byte-order mark before it. In other processing instructions,
// before or after the root, the same text has no effect.
TEST(LoadTest, OnlyTheXMLDeclarationNamesTheEncoding) {
  const std::string root = "<tarnel version=\"1\"/>";
  const struct {
    const char* what;
    std::string data;
    const char* message;  // empty: loads
  } cases[] = {
      {"no declaration", root, ""},
      {"declaration without encoding", "<?xml version=\"1.0\"?>" + root, ""},
      {"single quotes", "<?xml version='1.0' encoding='utf8'?>" + root, "rules file must be UTF-8, not utf8"},
      {"space around =", "<?xml version=\"1.0\" encoding = \"utf8\"?>" + root, "rules file must be UTF-8, not utf8"},
      {"after a byte-order mark", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf8\"?>" + root,
       "rules file must be UTF-8, not utf8"},
      {"other spelling of UTF-8", "<?xml version=\"1.0\" encoding=\"Utf-8\"?>" + root, ""},
      {"instruction that only starts like one", "<?xml-stylesheet href=\"s.xsl\" encoding=\"utf8\"?>" + root, ""},
      {"instruction after the root", root + "<?xml-model encoding=\"utf8\"?>", ""},
  };
  for (const auto& c : cases) {
    auto db = LoadBytes(c.data);
    if (std::string(c.message).empty()) {
      EXPECT_TRUE(db.has_value()) << c.what << ": " << db.error().message;
    } else {
      ASSERT_FALSE(db.has_value()) << c.what;
      EXPECT_EQ(db.error().message, c.message) << c.what;
    }
  }
}

TEST(LoadTest, ValidationErrorsComeBackUnchanged) {
  // Version 2 and the rest of the rule are fine here; the path is refused because its steps lack
  // the braces of the "/{}r/{}a" form.
  auto db = LoadBytes(Wrap("<profile root=\"r\"><rule path=\"/r/a\" mode=\"name\" order=\"significant\"/></profile>"));
  ASSERT_FALSE(db.has_value());
  EXPECT_EQ(db.error().message, "invalid or duplicate rule path \"/r/a\"");
  // Known elements need version 2, so the same kind of record that loads in other tests is
  // rejected under version 1.
  auto v1 = LoadBytes(Wrap("<profile root=\"r\"><known-element name=\"k\"/></profile>", "1"));
  ASSERT_FALSE(v1.has_value());
  EXPECT_EQ(v1.error().message, "invalid or duplicate known element {}k");
}

TEST(LoadTest, ReadsAFileFromDisk) {
  const testing::TempDir dir;
  const std::string path = dir / "rules.xml";
  // The write is asserted first, because a missing file would load as an empty database and hide
  // the cause.
  ASSERT_TRUE(fileutil::Write(path, Wrap("<profile root=\"a\"/><profile root=\"b\"/>")));
  auto db = Load(path);
  ASSERT_TRUE(db.has_value()) << db.error().message;
  EXPECT_EQ(db->Profiles.size(), 2u);
}

}  // namespace
}  // namespace tarnel::rules
