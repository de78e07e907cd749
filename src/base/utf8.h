// UTF-8 sequences one code point at a time: reading them from a text and
// writing them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnel::base {

// DecodeRune reads one UTF-8 sequence at text[i]. Returns the code point and
// sets *size to its length; an invalid sequence (a surrogate, an overlong
// form, anything above U+10FFFF, a cut sequence) gives -1 with *size 1.
int DecodeRune(std::string_view text, size_t i, size_t* size);

// AppendRune appends the UTF-8 encoding of a code point.
void AppendRune(std::string& out, int rune);

}  // namespace tarnel::base
