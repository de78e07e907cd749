// The canonical written form of a rules file.
#pragma once

#include <string>

#include "base/error.h"
#include "rules/database.h"

namespace tarnel::rules {

// Serialize gives the whole file: the declaration line, the database in its
// canonical written form (two-space indentation, explicit end tags), and a
// final line feed.
Result<std::string> Serialize(const Database& db);

}  // namespace tarnel::rules
