/*
 * Checks the syntax of qualified names and selectors with tables of accepted and rejected inputs,
 * then the scores that SelectorSpecificity gives. Each selector row tests splitting and full
 * validation together, because a selector can split cleanly and still be invalid.
 */
#include "rules/qname.h"

#include <gtest/gtest.h>

#include "rules/effective.h"

namespace tarnel::rules {
namespace {

// The two byte pairs sit on either side of the lower limit for non-ASCII letters: C3 80 decodes to
// 3 * 64 + 0 = 0xC0, and C2 BF to 2 * 64 + 63 = 0xBF.
TEST(QNameTest, Syntax) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"a", true},          {"_a", true},  {"x:Name", true}, {"a-b.c9", true}, {"Имя", true},
      {"\xC3\x80x", true},   // U+00C0 starts a name
      {"\xC2\xBFx", false},  // U+00BF does not
      {"", false},          {"1a", false}, {"-a", false},    {".a", false},    {"a:b:c", false},
      {":a", false},        {"a:", false}, {"a b", false},   {"a/b", false},   {"a\xFF", false},
  };
  for (const auto& c : cases) EXPECT_EQ(validQName(c.text), c.valid) << c.text;
}

TEST(SelectorTest, SyntaxAndParts) {
  const struct {
    const char* selector;
    bool wellFormed;                 // splitting succeeds
    std::vector<std::string> parts;  // when well-formed
    bool valid;
  } cases[] = {
      {"*", true, {"*"}, true},
      {"Item", true, {"Item"}, true},
      {"x:Item", true, {"x:Item"}, true},
      {"{urn:a/b}Item", true, {"{urn:a/b}Item"}, true},
      {"Items/Item", true, {"Items", "Item"}, true},
      {"{urn:a}Items/{urn:b/c}Item", true, {"{urn:a}Items", "{urn:b/c}Item"}, true},
      {"x:Name/Item", true, {"x:Name", "Item"}, true},
      {"", false, {}, false},
      {"a/", false, {}, false},
      {"{urn:x", false, {}, false},
      {"{urn:x}a/{b", false, {}, false},
      {"/a", true, {"", "a"}, false},
      {"a//b", true, {"a", "", "b"}, false},
      {"1a", true, {"1a"}, false},
      {"a:b:c", true, {"a:b:c"}, false},
      {"x/*", true, {"x", "*"}, false},
      {"{urn:x}", true, {"{urn:x}"}, false},
      {"a{b}c", true, {"a{b}c"}, false},
  };
  for (const auto& c : cases) {
    auto parts = selectorParts(c.selector);
    EXPECT_EQ(parts.has_value(), c.wellFormed) << c.selector;
    if (parts) {
      // The parts are string views, so they are copied into strings to be comparable with the
      // expected list.
      EXPECT_EQ(std::vector<std::string>(parts->begin(), parts->end()), c.parts) << c.selector;
    }
    EXPECT_EQ(validSelector(c.selector), c.valid) << c.selector;
  }
}

// The scores fit two per part plus one when the selector begins with a brace: {urn:a}Items/Item
// gives 2 * 2 + 1 = 5. A slash inside braces adds no part, and a namespace on a later part adds
// nothing.
TEST(SelectorTest, Specificity) {
  EXPECT_EQ(SelectorSpecificity("Item"), 2);
  EXPECT_EQ(SelectorSpecificity("{urn:a}Item"), 3);
  EXPECT_EQ(SelectorSpecificity("Items/Item"), 4);
  EXPECT_EQ(SelectorSpecificity("{urn:a}Items/Item"), 5);
  EXPECT_EQ(SelectorSpecificity("{urn:a/b}Item"), 3);
  EXPECT_EQ(SelectorSpecificity("Items/{urn:a}Item"), 4);
}

}  // namespace
}  // namespace tarnel::rules
