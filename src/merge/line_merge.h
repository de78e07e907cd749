// The three-way merge of plain text by lines, as version control merges
// files: the lines one side changed and the other did not are taken from
// that side; lines both changed differently are a conflict.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarnel::merge {

// MergeLines gives the merged text, or nothing when some lines conflict.
// An error means the line merge itself could not run.
base::Result<std::optional<std::string>> MergeLines(std::string_view base, std::string_view local,
                                                    std::string_view remote);

}  // namespace tarnel::merge
