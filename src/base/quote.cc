/*
 * Builds a quoted form of a text in one pass from left to right. ASCII bytes are handled directly,
 * while anything from 0x80 up goes through DecodeRune, and PrintableRune then decides between
 * copying the sequence and escaping its code point. QuoteList applies Quote to the items, so a
 * space inside an item stays distinct from the separator.
 */
#include "base/quote.h"

#include <cstdio>

#include "base/utf8.h"

namespace tarnel::base {

namespace {

// Non-printable beyond ASCII: C1 controls, spacing other than the plain space,
// format characters, private use and non-characters.
bool PrintableRune(int r) {
  if (r >= 0x80 && r <= 0xA0) return false;
  if (r == 0xAD || r == 0x61C || r == 0x180E || r == 0x1680 || r == 0x3000 || r == 0xFEFF) return false;
  if (r >= 0x2000 && r <= 0x200F) return false;
  if (r >= 0x2028 && r <= 0x202F) return false;
  if (r >= 0x205F && r <= 0x206F) return false;
  if (r >= 0xE000 && r <= 0xF8FF) return false;
  if (r >= 0xFFF9 && r <= 0xFFFB) return false;
  // Matches the last two code points of every plane: 0x1FFFF & 0xFFFE is 0xFFFE.
  if ((r & 0xFFFE) == 0xFFFE) return false;
  if (r >= 0xF0000) return false;
  return true;
}

void AppendHex(std::string& out, const char* fmt, unsigned v) {
  // The longest escape, such as \U0010ffff, takes 10 characters and the terminating null.
  char buf[16];
  std::snprintf(buf, sizeof buf, fmt, v);
  out += buf;
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          if (c < 0x20 || c == 0x7F) {
            AppendHex(out, "\\x%02x", c);
          } else {
            out += static_cast<char>(c);
          }
      }
      continue;
    }
    size_t n;
    const int r = DecodeRune(s, i, &n);
    // DecodeRune sets n to 1 here, so just this byte is escaped and decoding resumes at the next
    // one.
    if (r < 0) {
      AppendHex(out, "\\x%02x", c);
    } else if (PrintableRune(r)) {
      out.append(s.substr(i, n));
    } else if (r < 0x10000) {
      AppendHex(out, "\\u%04x", static_cast<unsigned>(r));
    } else {
      AppendHex(out, "\\U%08x", static_cast<unsigned>(r));
    }
    i += n;
  }
  out += '"';
  return out;
}

std::string QuoteList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ' ';
    out += Quote(items[i]);
  }
  out += ']';
  return out;
}

}  // namespace tarnel::base
