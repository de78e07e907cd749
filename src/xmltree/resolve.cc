#include "xmltree/resolve.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/utf8.h"

namespace tarnel::xmltree {

namespace {

bool Contains(std::string_view s, char c) { return !s.empty() && std::memchr(s.data(), c, s.size()) != nullptr; }

// Parses the body of a character reference ("#65" or "#x41"); -1 when it is
// not one or names no XML character. Leading zeros may make it any length,
// so the value stops growing once it is past the last character: it cannot
// wrap around to a valid one.
int CharacterReference(std::string_view body) {
  if (body.size() < 2 || body[0] != '#') return -1;
  const bool hex = body[1] == 'x';
  const std::string_view digits = body.substr(hex ? 2 : 1);
  if (digits.empty()) return -1;
  constexpr long kBeyondLast = 0x110000;
  long value = 0;
  for (const char c : digits) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (hex && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return -1;
    }
    value = std::min(value * (hex ? 16 : 10) + d, kBeyondLast);
  }
  const bool allowed = value == 0x9 || value == 0xA || value == 0xD || (value >= 0x20 && value <= 0xD7FF) ||
                       (value >= 0xE000 && value <= 0xFFFD) || (value >= 0x10000 && value <= 0x10FFFF);
  return allowed ? static_cast<int>(value) : -1;
}

void AppendEntity(std::string_view raw, size_t& i, std::string& out) {
  const size_t semi = raw.find(';', i + 1);
  if (semi != std::string_view::npos) {
    const std::string_view body = raw.substr(i + 1, semi - i - 1);
    const char* literal = nullptr;
    if (body == "lt")
      literal = "<";
    else if (body == "gt")
      literal = ">";
    else if (body == "amp")
      literal = "&";
    else if (body == "apos")
      literal = "'";
    else if (body == "quot")
      literal = "\"";
    if (literal != nullptr) {
      out += literal;
      i = semi + 1;
      return;
    }
    if (const int rune = CharacterReference(body); rune >= 0) {
      base::AppendRune(out, rune);
      i = semi + 1;
      return;
    }
  }
  out += '&';
  ++i;
}

// How a literal line end, tab or line feed is read: as the tree reads it
// (line ends become LF, the rest stays), or as an XML reader reports an
// attribute value (each becomes one space).
enum class Whitespace { Tree, Reader };

void decode(std::string_view raw, Whitespace whitespace, std::string& out) {
  out.reserve(raw.size());
  const bool asReader = whitespace == Whitespace::Reader;
  for (size_t i = 0; i < raw.size();) {
    const char c = raw[i];
    if (c == '&') {
      AppendEntity(raw, i, out);
    } else if (c == '\r') {
      out += asReader ? ' ' : '\n';
      i += (i + 1 < raw.size() && raw[i + 1] == '\n') ? 2 : 1;
    } else {
      out += asReader && (c == '\t' || c == '\n') ? ' ' : c;
      ++i;
    }
  }
}

bool hasLiteralWhitespace(std::string_view raw) {
  return Contains(raw, '\t') || Contains(raw, '\n') || Contains(raw, '\r');
}

std::string readerValue(std::string_view raw) {
  std::string out;
  decode(raw, Whitespace::Reader, out);
  return out;
}

}  // namespace

std::string_view ResolveReferences(std::string_view raw, Document& doc) {
  if (!Contains(raw, '&') && !Contains(raw, '\r')) return raw;
  std::string out;
  decode(raw, Whitespace::Tree, out);
  return doc.Keep(std::move(out));
}

bool SameAttributeValue(const Attribute& a, const Attribute& b) {
  if (!hasLiteralWhitespace(a.rawValue()) && !hasLiteralWhitespace(b.rawValue())) return a.Value() == b.Value();
  return readerValue(a.rawValue()) == readerValue(b.rawValue());
}

std::string_view NormalizeLineEnds(std::string_view raw, Document& doc) {
  if (!Contains(raw, '\r')) return raw;
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r') {
      out += '\n';
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    } else {
      out += raw[i];
    }
  }
  return doc.Keep(std::move(out));
}

}  // namespace tarnel::xmltree
