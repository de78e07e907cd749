// Fast whole-buffer UTF-8 validation for large documents: ASCII runs are
// checked eight bytes at a time, everything else by base::DecodeRune.
#pragma once

#include <string_view>

namespace tarnel::xmltree {

// Same answer as base::ValidUTF8 (no surrogates, no overlong forms, nothing
// above U+10FFFF).
bool ValidUTF8Fast(std::string_view text);

}  // namespace tarnel::xmltree
