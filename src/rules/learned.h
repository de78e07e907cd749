// Storing rules that a merge learned (inferred) into a database read from
// disk: the batch merge and the desktop session both write them back into
// the rules file under the store's lock.
#pragma once

#include <span>
#include <string_view>

#include "rules/database.h"

namespace tarnel::rules {

// AppendLearned adds each learned rule, in order, to the profile of the
// document root with namespace uri and local name local, as FindProfile
// chooses it (a new empty profile for the root when there is none). A rule
// whose Path and Selector are already in the profile is skipped, never
// replaced, so storing the same rules twice adds nothing. Version rises to 2
// when an appended rule needs it.
void AppendLearned(Database& db, std::string_view uri, std::string_view local, std::span<const Rule> learned);

}  // namespace tarnel::rules
