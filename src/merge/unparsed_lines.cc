/*
 * Merges the raw texts by lines once, then turns the outcome into clean data, a marked conflict or
 * an error.
 */
#include "merge/unparsed_lines.h"

#include "merge/line_merge.h"
#include "xmltree/parse.h"

namespace tarnel::merge {

base::Result<Result> MergeUnparsedByLines(std::string_view base, std::string_view local, std::string_view remote,
                                          const base::Error& unreadable, const Options& options) {
  // Default markers only fill the argument when options has none; conflicting text is then dropped
  // below.
  auto merged = MergeLinesWithMarkers(base, local, remote, options.ConflictMarkers.value_or(Markers{}));
  if (!merged) return Fail(merged.error());
  Result out;
  if (merged->Clean) {
    // Parse before the move below, which gives the text away.
    if (!xmltree::Parse(merged->Text)) out.NotWellFormed = unreadable.message;
    out.Data = std::move(merged->Text);
    out.MergedByLines.push_back("/");
    return out;
  }
  if (!options.ConflictMarkers) return Fail(unreadable);
  out.Conflicts.push_back(Conflict{"/", std::string(reason::kUnparsedLines) + unreadable.message, "root", {}});
  out.MarkedData = std::move(merged->Text);
  return out;
}

}  // namespace tarnel::merge
