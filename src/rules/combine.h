// Copying and combining databases.
#pragma once

#include <string_view>

#include "rules/database.h"

namespace tarnel::rules {

// Clone is a deep copy (XMLName is not copied).
Database Clone(const Database& db);

// Put stores rule into the profile of the given root (created when needed,
// seeded from a wildcard profile), replacing the first rule with the same
// Path and Selector. Raises Version to 2 for a selector rule, a trim-space
// rule or the namespace "*". Does not validate.
void Put(Database& db, std::string_view uri, std::string_view local, const Rule& rule);

// Overlay combines the main database over the personal one; the main one
// wins, in the personal one's positions. Neither input changes.
Database Overlay(const Database& main, const Database& personal);

}  // namespace tarnel::rules
