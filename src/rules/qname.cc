/*
 * Checks names and cuts selectors into parts without copying: the parts are views into the
 * caller's text, which must outlive them. validSelector splits first, then strips each part's
 * braces and passes the rest to validQName, which checks the pieces around a colon one character
 * at a time.
 */
#include "rules/qname.h"

#include "base/utf8.h"

namespace tarnel::rules {

namespace {

bool asciiLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool nameStart(int r) { return r == '_' || asciiLetter(r) || r >= 0xC0; }

bool nameChar(int r) { return nameStart(r) || r == '-' || r == '.' || (r >= '0' && r <= '9'); }

bool validNCName(std::string_view piece) {
  if (piece.empty()) return false;
  for (size_t i = 0; i < piece.size();) {
    size_t n;
    const int r = base::DecodeRune(piece, i, &n);
    if (r < 0) return false;
    // The first character has the stricter test, so "a1" passes and "1a" does not.
    if (i == 0 ? !nameStart(r) : !nameChar(r)) return false;
    i += n;
  }
  return true;
}

}  // namespace

bool validQName(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return validNCName(text);
  const std::string_view local = text.substr(colon + 1);
  if (local.find(':') != std::string_view::npos) return false;
  return validNCName(text.substr(0, colon)) && validNCName(local);
}

bool splitSelector(std::string_view s, std::vector<std::string_view>& out) {
  out.clear();
  if (s.empty()) return false;
  size_t start = 0;
  for (;;) {
    size_t scan = start;
    // A slash inside a leading brace belongs to the namespace, so the search starts after the
    // closing brace: "{urn:a/b}Item" is one part.
    if (scan < s.size() && s[scan] == '{') {
      const size_t close = s.find('}', scan);
      if (close == std::string_view::npos) return false;
      scan = close + 1;
    }
    const size_t slash = s.find('/', scan);
    if (slash == std::string_view::npos) {
      out.push_back(s.substr(start));
      return true;
    }
    // On failure out may already hold earlier parts, so callers must go by the result.
    if (slash + 1 == s.size()) return false;
    out.push_back(s.substr(start, slash - start));
    start = slash + 1;
  }
}

std::optional<std::vector<std::string_view>> selectorParts(std::string_view selector) {
  std::vector<std::string_view> parts;
  if (!splitSelector(selector, parts)) return std::nullopt;
  return parts;
}

bool validSelector(std::string_view selector) {
  if (selector == "*") return true;
  std::vector<std::string_view> parts;
  if (!splitSelector(selector, parts)) return false;
  for (std::string_view part : parts) {
    // splitSelector has already found the closing brace of such a part, so find cannot miss here.
    if (part.starts_with('{')) part.remove_prefix(part.find('}') + 1);
    if (!validQName(part)) return false;
  }
  return true;
}

}  // namespace tarnel::rules
