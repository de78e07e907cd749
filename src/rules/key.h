// The identification key of an element under its governing rule.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "rules/database.h"
#include "xmltree/document.h"

namespace tarnel::rules {

// Key is the compact JSON array text of the element's braced name and the
// values the rule's mode selects, e.g. ["{}item","7"]; or the error message
// of the first missing or ambiguous value.
Result<std::string> Key(const Rule& rule, const xmltree::Node& element);

// AttributeKeyValues gives, for a rule of mode "attribute", the values Key
// puts after the braced name (views into the element's document), in field
// order; false where Key fails. Two same-named elements have equal keys
// exactly when their values are equal, so sibling checks need no key text.
bool AttributeKeyValues(const Rule& rule, const xmltree::Node& element, std::vector<std::string_view>& values);

}  // namespace tarnel::rules
