// The line fallback: where the structural merge of a real file ends in
// conflicts, or cannot run for want of rules, the text of each conflicting
// place is merged by lines instead, and the outcome kept only when it is
// as trustworthy as a structural result.
//
// A place is the element a conflict is about, widened to its nearest
// ancestor that exists exactly once in all three versions; a conflict on the
// root, before or after it, about a move, or a document without usable
// rules, makes the whole document the place. Each place's text in base,
// local and remote is merged by lines; the merged text then replaces the
// place in both local and remote, and the structural merge runs again, so
// that everything remote changed elsewhere still arrives. The result is
// accepted only when every line merge is clean, that merge is clean, and the
// result parses, keeps local's encoding and byte-order mark, mixes line ends
// only where base did, and
// every group the rules could identify before still has unique keys.
// Otherwise the structural result stands unchanged.
#pragma once

#include <string_view>

#include "base/error.h"
#include "merge/driver.h"
#include "rules/database.h"

namespace tarnel::merge {

// MergeConflictsByLines returns structural (the merge of base, local and
// remote under db and options) with its conflicts resolved by lines where
// that passes the checks, and the places so merged in MergedByLines; else
// structural as it is. An error means the line merge itself could not run.
base::Result<Result> MergeConflictsByLines(std::string_view base, std::string_view local, std::string_view remote,
                                           const rules::Database& db, Result structural, const Options& options);

}  // namespace tarnel::merge
