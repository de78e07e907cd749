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

// DecodeRune reads one UTF-8 sequence at text[i]. Returns the code point and
// sets *size to its length; an invalid sequence gives -1 with *size 1.
int DecodeRune(std::string_view text, size_t i, size_t* size);

// AppendRune appends the UTF-8 encoding of a code point.
void AppendRune(std::string& out, int rune);

// ValidUTF8 reports whether text is well-formed UTF-8 (no surrogates, no
// overlong forms, nothing above U+10FFFF).
bool ValidUTF8(std::string_view text);

}  // namespace tarnel::base
