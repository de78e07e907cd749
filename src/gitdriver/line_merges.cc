/*
 * Counts the merge's line-fallback reports and words the success text, choosing the Russian noun
 * form that fits the number.
 */
#include "gitdriver/line_merges.h"

namespace tarnel::gitdriver {

namespace {

constexpr std::string_view kLineMergePrefix = "merged by lines: ";

// "место" after 1, 21, 31…; "места" after 2–4, 22–24…; "мест" otherwise,
// the teens included.
std::string_view placesNoun(int n) {
  const int lastTwo = n % 100, last = n % 10;
  // The teens go first, or 11 would take the form for 1: 111 % 100 is 11, so it gets "мест".
  if (lastTwo >= 11 && lastTwo <= 14) return "мест";
  if (last == 1) return "место";
  if (last >= 2 && last <= 4) return "места";
  return "мест";
}

}  // namespace

int CountLineMerges(std::string_view mergeErrors) {
  int count = 0;
  size_t start = 0;
  while (start < mergeErrors.size()) {
    const size_t end = mergeErrors.find('\n', start);
    if (mergeErrors.substr(start).starts_with(kLineMergePrefix)) ++count;
    // A last line without a line end has already been counted at this point.
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return count;
}

std::string MergedResultText(int lineMerges) {
  std::string text = "XML-слияние выполнено";
  if (lineMerges > 0) {
    text += " (по строкам: " + std::to_string(lineMerges) + " " + std::string(placesNoun(lineMerges)) + ")";
  }
  return text;
}

}  // namespace tarnel::gitdriver
