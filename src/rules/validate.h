// The rules a database must satisfy before it is used or stored.
#pragma once

#include "base/error.h"
#include "rules/database.h"

namespace tarnel::rules {

// Validate returns the first violation with the system's exact message,
// e.g. "unsupported rules version 0".
Result<void> Validate(const Database& db);

}  // namespace tarnel::rules
