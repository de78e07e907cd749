// A document of which one version does not parse (two roots, a truncated
// file, plain text under an XML name) is merged by lines as a whole, as
// version control would merge it, instead of being refused: a clean line
// merge is kept even when it does not parse, as an input did not either.
#pragma once

#include <string_view>

#include "base/error.h"
#include "merge/driver.h"

namespace tarnel::merge {

// MergeUnparsedByLines merges the three texts by lines; unreadable is the
// parse error of the first input that did not parse ("local: XML at byte
// ..."). Clean: Data with MergedByLines "/", and NotWellFormed set to
// unreadable's message when the result does not parse. Conflicting: with
// options.ConflictMarkers, one conflict on the whole document and git's
// markers in MarkedData; otherwise the error unreadable.
base::Result<Result> MergeUnparsedByLines(std::string_view base, std::string_view local, std::string_view remote,
                                          const base::Error& unreadable, const Options& options);

}  // namespace tarnel::merge
