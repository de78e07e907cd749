// JSON as the system writes and reads it.
// Writing: keys in the order they were inserted (build objects field by field
// in declaration order; insert map keys in ascending order); "<", ">", "&",
// U+2028 and U+2029 escaped as \u003c, \u003e, \u0026, \u2028, \u2029; invalid
// UTF-8 replaced deterministically with U+FFFD.
// Reading is strict: one value and nothing after it, no object with a key
// given twice (the decoder would silently keep the last); objects are
// checked against the keys of their target type with RequireKnownKeys.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace tarnel::base {

using Json = nlohmann::ordered_json;

// DumpJSON writes compact text (indent < 0) or text indented by `indent`
// spaces per level.
std::string DumpJSON(const Json& value, int indent = -1);

// ParseJSON decodes exactly one JSON value; trailing text is an error, and
// so is a duplicate key (RequireUniqueKeys).
Result<Json> ParseJSON(std::string_view text);

// RequireUniqueKeys fails with `json: duplicate field "k"` when an object in
// the first JSON value of text has the key k twice, also when the two are
// spelled differently (escapes). Text that does not parse is left to the
// decoder to report.
Result<void> RequireUniqueKeys(std::string_view text);

// RequireKnownKeys fails with `json: unknown field "k"` when `object` has a
// key not in `keys`, and with "json: expected object" when it is not an object.
Result<void> RequireKnownKeys(const Json& object, std::initializer_list<std::string_view> keys);

}  // namespace tarnel::base
