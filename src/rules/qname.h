// Syntax of the names and selectors that rules refer to. A qualified name is
// at most two colon-separated names (prefix and local part). A selector is
// "*" (the profile default) or parts separated by "/", the last naming the
// element and each earlier one its next ancestor upwards; a part is a name as
// written (x:Item) or a braced name ({urn:x}Item), whose braces may hold "/".
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace tarnel::rules {

// validQName: one or two non-empty pieces separated by ":", each starting
// with "_", an ASCII letter or a character at or above U+00C0, and going on
// with those, "-", "." or ASCII digits.
bool validQName(std::string_view text);

// splitSelector appends the parts of selector to out (which it clears
// first) and reports whether the selector is well-formed. Parts are not
// checked for name syntax here. "*" is not special.
bool splitSelector(std::string_view selector, std::vector<std::string_view>& out);

// selectorParts is splitSelector returning the list, or none when malformed.
std::optional<std::vector<std::string_view>> selectorParts(std::string_view selector);

// validSelector: "*", or well-formed parts each of which, without a leading
// braced namespace, passes validQName.
bool validSelector(std::string_view selector);

}  // namespace tarnel::rules
