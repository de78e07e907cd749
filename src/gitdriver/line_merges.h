// The merge command reports every place it settled by lines instead of by
// structure with one line "merged by lines: <element path>" on its error
// output; the driver's end line tells how many there were, since such a
// result deserves a closer look than a purely structural one.
#pragma once

#include <string>
#include <string_view>

namespace tarnel::gitdriver {

// CountLineMerges counts the "merged by lines: " lines of the merge
// command's error output.
int CountLineMerges(std::string_view mergeErrors);

// MergedResultText is the end line's result of a successful merge:
// "XML-слияние выполнено", followed by " (по строкам: N мест)" (with the
// noun agreeing with N) when N places were merged by lines.
std::string MergedResultText(int lineMerges);

}  // namespace tarnel::gitdriver
