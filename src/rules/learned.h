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
// replaced, so storing the same rules twice adds nothing. A wildcard profile
// (namespace "*") takes no path rule, which could never apply to it: such a
// rule (learned for one place) is left to be inferred again when needed.
// Version rises to 2 when an appended rule needs it.
//
// applied is the database the merge learned the rules under (for a personal
// file, the overlay of the shared one). A rule whose order follows the
// profile default ("default") keeps following it when the profile stored
// into has a default of its own; otherwise it is stored with the order that
// applied, the order of applied's profile default, since "default" is only
// valid beside a default.
void AppendLearned(Database& db, std::string_view uri, std::string_view local, std::span<const Rule> learned,
                   const Database& applied);

}  // namespace tarnel::rules
