/*
 * Exercises onlyChanges with small documents written inline, so that a difference of one byte is
 * visible in the source. The tests share two combinations and cover the stages of the answer:
 * which names changed, how often each changed, and whether the rewritten local text equals remote
 * byte for byte. Pairs of calls that differ in one detail show which rule turns the answer.
 */
#include "gitdriver/only_changes.h"

#include <gtest/gtest.h>

namespace tarnel::gitdriver {
namespace {

// Two combinations of different size, without a common name: version + build must change together,
// stamp must change alone.
std::vector<Change> versionAndBuild() { return {Change{{{"version"}, {"build"}}}, Change{{{"stamp"}}}}; }

TEST(OnlyChanges, CombinationsMustMatchExactly) {
  // The common base of the cases. version is in double quotes and build in single ones, so an
  // eligible result also shows that each attribute keeps its own quote character when its value is
  // replaced.
  const std::string local =
      "<?xml version=\"1.0\"?>\n<app version=\"1.0\" build='7' name=\"x\">\n  <part stamp=\"a\">text</part>\n</app>\n";
  const struct {
    std::string name, remote;
    bool eligible;
    std::string matched;
  } cases[] = {
      {"both attributes of one combination",
       "<?xml version=\"1.0\"?>\n<app version=\"1.1\" build='8' name=\"x\">\n  <part stamp=\"a\">text</part>\n</app>\n",
       true, "version + build"},
      {"the single-name combination",
       "<?xml version=\"1.0\"?>\n<app version=\"1.0\" build='7' name=\"x\">\n  <part stamp=\"b\">text</part>\n</app>\n",
       true, "stamp"},
      {"only part of a combination",
       "<?xml version=\"1.0\"?>\n<app version=\"1.1\" build='7' name=\"x\">\n  <part stamp=\"a\">text</part>\n</app>\n",
       false, ""},
      {"two combinations at once",
       "<?xml version=\"1.0\"?>\n<app version=\"1.1\" build='8' name=\"x\">\n  <part stamp=\"b\">text</part>\n</app>\n",
       false, ""},
      {"an attribute outside every combination",
       "<?xml version=\"1.0\"?>\n<app version=\"1.1\" build='8' name=\"y\">\n  <part stamp=\"a\">text</part>\n</app>\n",
       false, ""},
      {"an additional text change",
       "<?xml version=\"1.0\"?>\n<app version=\"1.1\" build='8' name=\"x\">\n  <part stamp=\"a\">Text</part>\n</app>\n",
       false, ""},
      {"the other quote character",
       "<?xml version=\"1.0\"?>\n<app version='1.1' build='8' name=\"x\">\n  <part stamp=\"a\">text</part>\n</app>\n",
       false, ""},
      {"whitespace inside a tag",
       "<?xml version=\"1.0\"?>\n<app version=\"1.1\"  build='8' name=\"x\">\n  <part "
       "stamp=\"a\">text</part>\n</app>\n",
       false, ""},
      {"a comment added",
       "<?xml version=\"1.0\"?>\n<app version=\"1.1\" build='8' name=\"x\">\n  <part "
       "stamp=\"a\">text</part><!---->\n</app>\n",
       false, ""},
      {"identical", local, false, ""},
      {"remote not well-formed", "<app version=\"1.1\" build='8'", false, ""},
  };
  for (const auto& c : cases) {
    // Preset so that a match which fails to write the name is noticed; for ineligible cases the
    // content is not checked.
    std::string matched = "untouched";
    EXPECT_EQ(onlyChanges(local, c.remote, versionAndBuild(), &matched), c.eligible) << c.name;
    if (c.eligible) {
      EXPECT_EQ(matched, c.matched) << c.name;
    }
  }
}

// The element carrying the name does not matter, the number of changes does: one changed stamp
// gives count 1 and passes, two give count 2 and fail, even though both take the same new value.
TEST(OnlyChanges, SameAttributeOnTwoElementsIsNotEligible) {
  const std::string local = "<r><a stamp=\"1\"/><a stamp=\"1\"/></r>";
  EXPECT_TRUE(onlyChanges(local, "<r><a stamp=\"2\"/><a stamp=\"1\"/></r>", versionAndBuild(), nullptr));
  EXPECT_FALSE(onlyChanges(local, "<r><a stamp=\"2\"/><a stamp=\"2\"/></r>", versionAndBuild(), nullptr));
}

TEST(OnlyChanges, ValuesNeedingEscapesMustBeEscapedAsTheWriterDoes) {
  const std::string local = "<r stamp=\"a\"/>";
  std::string matched;
  EXPECT_TRUE(onlyChanges(local, "<r stamp=\"a&amp;b&quot;\"/>", versionAndBuild(), &matched));
  EXPECT_EQ(matched, "stamp");
  // The same value spelled with a character reference differs from what the
  // writer produces, so the bytes do not match.
  EXPECT_FALSE(onlyChanges(local, "<r stamp=\"a&#38;b&quot;\"/>", versionAndBuild(), &matched));
}

TEST(OnlyChanges, EncodingAndMarkMustAgree) {
  const std::string plain = "<r stamp=\"a\"/>";
  const std::string marked = "\xEF\xBB\xBF<r stamp=\"b\"/>";
  EXPECT_FALSE(onlyChanges(plain, marked, versionAndBuild(), nullptr));
  EXPECT_TRUE(onlyChanges("\xEF\xBB\xBF<r stamp=\"a\"/>", marked, versionAndBuild(), nullptr));
  // The bytes E0 and E1 are single letters in windows-1251 but not valid UTF-8 here, so the match
  // depends on the local tree being written back in its declared encoding.
  const std::string cp1251 = "<?xml version=\"1.0\" encoding=\"windows-1251\"?><r stamp=\"\xE0\"/>";
  const std::string cp1251b = "<?xml version=\"1.0\" encoding=\"windows-1251\"?><r stamp=\"\xE1\"/>";
  EXPECT_TRUE(onlyChanges(cp1251, cp1251b, versionAndBuild(), nullptr));
}

TEST(OnlyChanges, NoCombinationsMeansNotEligible) {
  // The documents differ in one attribute, as in the eligible cases, so the empty list alone
  // decides the answer.
  EXPECT_FALSE(onlyChanges("<r stamp=\"a\"/>", "<r stamp=\"b\"/>", {}, nullptr));
}

}  // namespace
}  // namespace tarnel::gitdriver
