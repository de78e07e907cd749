/*
 * Checks the counting of report lines and the wording of the success text, each with a table of
 * inputs and expected values.
 */
#include "gitdriver/line_merges.h"

#include <gtest/gtest.h>

namespace tarnel::gitdriver {
namespace {

// A line counts only if it begins with the exact prefix, so a phrase quoted inside a warning, an
// indented line and a capital letter add nothing.
TEST(LineMerges, CountsOnlyWholeReportLines) {
  const struct {
    std::string name, errors;
    int count;
  } cases[] = {
      {"nothing printed", "", 0},
      {"two places, last line without a line end",
       "merged by lines: /{}catalog/{}products\nmerged by lines: /{}catalog/{}notes", 2},
      {"among other messages", "note: rule inferred\nmerged by lines: /{}a\nwarning: merged by lines: is quoted here\n",
       1},
      {"prefix without a place still counts as one", "merged by lines: \n", 1},
      {"other case or indentation is not a report", "Merged by lines: /{}a\n  merged by lines: /{}a\n", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(CountLineMerges(c.errors), c.count) << c.name;
}

TEST(LineMerges, ResultTextNamesTheCountWithAnAgreeingNoun) {
  // 11 and 12 are teens despite ending in 1 and 2, 21 and 22 follow their last digit again, and
  // 111 shows that the last two digits decide. Zero drops the parenthesis.
  const struct {
    int n;
    std::string text;
  } cases[] = {
      {0, "XML-слияние выполнено"},
      {1, "XML-слияние выполнено (по строкам: 1 место)"},
      {2, "XML-слияние выполнено (по строкам: 2 места)"},
      {4, "XML-слияние выполнено (по строкам: 4 места)"},
      {5, "XML-слияние выполнено (по строкам: 5 мест)"},
      {11, "XML-слияние выполнено (по строкам: 11 мест)"},
      {12, "XML-слияние выполнено (по строкам: 12 мест)"},
      {21, "XML-слияние выполнено (по строкам: 21 место)"},
      {22, "XML-слияние выполнено (по строкам: 22 места)"},
      {111, "XML-слияние выполнено (по строкам: 111 мест)"},
  };
  for (const auto& c : cases) EXPECT_EQ(MergedResultText(c.n), c.text) << c.n;
}

}  // namespace
}  // namespace tarnel::gitdriver
