// Conflict lines a person can act on: "Conflict at " + the element as one
// would look for it + ": " + the reason. The element is named by the
// names the document writes (its own prefixes; the braced form only for a
// namespace no prefix is declared for), with the key of each keyed element
// in a predicate, /project/dependencies/dependency[artifactId='jol-core']/
// version, then the line where it begins in local and in remote, and both
// values when they are short:
//
//   Conflict at /r/item[@id='7'] (local line 12: "red", remote line 14:
//   "blue"): text, CDATA or mixed content changed differently
//
// A conflict about a missing rule names the element that lacks the key
// and its line. Conflict::Path stays the braced path the desktop
// application and node IDs rely on; these lines are for the console.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "merge/conflict.h"
#include "merge/driver.h"
#include "rules/database.h"

namespace tarnel::merge {

// ReadableConflictLines gives one line (without line end) per conflict of the merge
// of base, local and remote under db and options, in order. Where the
// inputs cannot be read again, a line falls back to the braced path.
std::vector<std::string> ReadableConflictLines(std::string_view base, std::string_view local, std::string_view remote,
                                               const rules::Database& db, const Options& options,
                                               const std::vector<Conflict>& conflicts);

}  // namespace tarnel::merge
