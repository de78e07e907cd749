// The three-way merge of plain text by lines, as version control merges
// files: the lines one side changed and the other did not are taken from
// that side; lines both changed differently are a conflict.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "merge/markers.h"

namespace tarnel::merge {

// MergeLines gives the merged text, or nothing when some lines conflict.
// An error means the line merge itself could not run.
base::Result<std::optional<std::string>> MergeLines(std::string_view base, std::string_view local,
                                                    std::string_view remote);

// A line merge written out whole: clean, or with git's conflict markers
// where lines conflict.
struct MarkedLines {
  std::string Text;
  bool Clean = false;
};

// MergeLinesWithMarkers gives what git's own merge of the three texts
// writes, markers, labels, style and marker size as given.
base::Result<MarkedLines> MergeLinesWithMarkers(std::string_view base, std::string_view local, std::string_view remote,
                                                const Markers& markers);

}  // namespace tarnel::merge
