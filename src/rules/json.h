// The JSON form of rules, as the user interface exchanges them: field names
// as keys in declaration order, empty lists as null, ConfiguredOrder left
// out when empty, strict decoding.
#pragma once

#include "base/error.h"
#include "base/json.h"
#include "rules/database.h"

namespace tarnel::rules {

base::Json ToJSON(const Field& f);
base::Json ToJSON(const KnownElement& k);
base::Json ToJSON(const Rule& r);
base::Json ToJSON(const Profile& p);
base::Json ToJSON(const Database& db);

Result<Rule> RuleFromJSON(const base::Json& j);
Result<Database> DatabaseFromJSON(const base::Json& j);

}  // namespace tarnel::rules
