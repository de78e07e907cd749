#include "xmltree/resolve.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "xmltree/parse.h"

namespace tarnel::xmltree {
namespace {

// The tokenizer refuses references beyond the last character before they
// get here; the resolver must not turn one into a character by overflow
// either, whatever its length.
TEST(ResolveReferences, ValueOfTheDigitsWhateverTheirNumber) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"&#000000065;", "A"},
      {"&#x0000000000000000000041;", "A"},
      {"&#0000000000000000000001114111;", "\U0010FFFF"},
      {"&#1114112;", "&#1114112;"},
      {"&#x10000000000000041;", "&#x10000000000000041;"},
      {"&#18446744073709551681;", "&#18446744073709551681;"},  // 2^64 + 65
  };
  Document doc;
  for (const auto& [raw, want] : cases) {
    SCOPED_TRACE(raw);
    EXPECT_EQ(ResolveReferences(raw, doc), want);
  }
}

// A reader sees a literal tab, line feed or line end in a value as one
// space, and a reference as its character.
TEST(SameAttributeValue, AsAReaderSeesIt) {
  struct Case {
    std::string a, b;  // raw values
    bool same;
  };
  const std::vector<Case> cases = {
      {"a&#9;b", "a\tb", false},       {"a&#10;b", "a\nb", false}, {"a&#13;b", "a\rb", false}, {"a\tb", "a b", true},
      {"a\r\nb", "a\nb", true},        {"a\r\nb", "a b", true},    {"a\r\nb", "a  b", false},  {"a  b", "a b", false},
      {"&#65;&#x000042;", "AB", true}, {"&#9;", "&#x9;", true},    {"x", "y", false},          {"x\t", "y\t", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " | " + c.b);
    auto doc = Parse("<r a=\"" + c.a + "\" b=\"" + c.b + "\"/>");
    ASSERT_TRUE(doc.has_value()) << doc.error().message;
    const auto& attrs = (*doc)->Root->Attributes;
    EXPECT_EQ(SameAttributeValue(attrs[0], attrs[1]), c.same);
    EXPECT_EQ(SameAttributeValue(attrs[1], attrs[0]), c.same);
  }
}

}  // namespace
}  // namespace tarnel::xmltree
