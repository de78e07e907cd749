/*
 * Alternates between skipping whole eight-byte ASCII words and decoding single runes, until the
 * buffer ends or a rune fails.
 */
#include "xmltree/utf8.h"

#include <cstdint>
#include <cstring>

#include "base/utf8.h"

namespace tarnel::xmltree {

bool ValidUTF8Fast(std::string_view s) {
  const char* p = s.data();
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    while (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, p + i, 8);
      // The break leaves i unmoved, so the steps below reach the high byte.
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    if (static_cast<unsigned char>(p[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t size;
    if (base::DecodeRune(s, i, &size) < 0) return false;
    i += size;
  }
  return true;
}

}  // namespace tarnel::xmltree
