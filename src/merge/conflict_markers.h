// The conflict-marker writer: a merge that ends with conflicts written out
// as version control writes a conflicted file, so that editors, `git diff`
// and people see both sides.
//
// Everything that merged cleanly is in the text, merged. Each conflicting
// element (the smallest element that holds the conflict and sits on lines
// of its own) becomes one marker block: the element as the merge with
// local's side at every conflict has it, optionally base's element, and the
// element as the merge with remote's side at every conflict has it. An
// element that one side lacks is an empty section, placed after its nearest
// preceding sibling (or before its next one). Blocks cover whole lines and
// never cut an element, so that taking every local section, or every
// remote one, gives a well-formed document: the local choice is the merge
// with local's side at the conflicts byte for byte, and the remote choice
// is checked to parse.
//
// A conflict on the root or outside it, a merge stopped for want of rules,
// or anything the blocks cannot express safely gives instead what git's own
// line merge of the whole document writes, with the same markers.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "merge/driver.h"
#include "rules/database.h"

namespace tarnel::merge {

// WriteConflictMarkers gives the bytes to write, in local's encoding and
// byte-order mark, for merged, the merge of base, local and remote under db
// with options (options.ConflictMarkers set), which kept its partial
// result. An error means the line merge itself could not run.
base::Result<std::string> WriteConflictMarkers(std::string_view base, std::string_view local, std::string_view remote,
                                               const rules::Database& db, const Result& merged, const Options& options);

}  // namespace tarnel::merge
