// Quoting of values in messages, the "%q" of the system's message texts:
// the text in double quotes, with backslash escapes for quotes, backslashes,
// control and other non-printable characters. Printable non-ASCII characters
// (Cyrillic, CJK, ...) stay as they are; invalid UTF-8 bytes become \xNN.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnel::base {

// Quote("a\"b") == "\"a\\\"b\"".
std::string Quote(std::string_view text);

// QuoteList({"a", "b"}) == "[\"a\" \"b\"]": the "%q" form of a list.
std::string QuoteList(const std::vector<std::string>& items);

}  // namespace tarnel::base
