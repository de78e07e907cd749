#include "ui/row_json.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace tarnel::ui {
namespace {

using interactive::RowBasis;
using interactive::TreeRow;
using interactive::TreeValue;

// ASCII that JSON text carries as it is (DEL included); the API escapes
// "<", ">" and "&" so that a reply never reads as markup.
bool isPlain(char c) { return c >= 0x20 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&'; }

// The escapes the general encoder writes: the short ones where JSON has
// them, \u00xx in lower-case hex for the other control characters.
void appendEscapedASCII(std::string& out, char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  const auto code = static_cast<unsigned char>(c);
  out += "\\u00";
  out += kHex[code >> 4];
  out += kHex[code & 0xF];
}

// The length of the well-formed UTF-8 sequence that starts at `at`, or 0
// when the bytes there are not one (overlong forms, surrogates, code points
// beyond U+10FFFF, stray or missing continuation bytes).
size_t sequenceLength(std::string_view text, size_t at) {
  auto byte = [&](size_t k) { return at + k < text.size() ? static_cast<unsigned char>(text[at + k]) : 0; };
  auto follows = [&](size_t k, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return byte(k) >= low && byte(k) <= high;
  };
  const unsigned char lead = byte(0);
  if (lead >= 0xC2 && lead <= 0xDF) return follows(1) ? 2 : 0;
  if (lead == 0xE0) return follows(1, 0xA0) && follows(2) ? 3 : 0;
  if (lead == 0xED) return follows(1, 0x80, 0x9F) && follows(2) ? 3 : 0;
  if (lead >= 0xE1 && lead <= 0xEF) return follows(1) && follows(2) ? 3 : 0;
  if (lead == 0xF0) return follows(1, 0x90) && follows(2) && follows(3) ? 4 : 0;
  if (lead >= 0xF1 && lead <= 0xF3) return follows(1) && follows(2) && follows(3) ? 4 : 0;
  if (lead == 0xF4) return follows(1, 0x80, 0x8F) && follows(2) && follows(3) ? 4 : 0;
  return 0;
}

// U+2028 and U+2029 end a line in older script engines; the API escapes them.
bool isLineSeparator(std::string_view sequence) { return sequence == "\xE2\x80\xA8" || sequence == "\xE2\x80\xA9"; }

// Whether all eight bytes of `word` are plain ASCII: none at or beyond
// 0x80, none below 0x20, and none of the marks that are escaped.
bool isPlainWord(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  // A high bit for some byte below n (n <= 0x80) or equal to zero.
  const auto below = [](uint64_t w, uint64_t n) { return (w - kOnes * n) & ~w & kHighs; };
  const auto holds = [&](char mark) { return below(word ^ (kOnes * static_cast<unsigned char>(mark)), 1); };
  return ((word & kHighs) | below(word, 0x20) | holds('"') | holds('\\') | holds('<') | holds('>') | holds('&')) == 0;
}

// Writes well-formed text and returns true; on the first byte that is not
// well-formed UTF-8 it returns false, leaving `out` to be cut back. Runs of
// plain ASCII, the bulk of a document's text, are passed eight bytes at a
// time; the bytes of any other word are looked at one by one.
bool appendWellFormed(std::string& out, std::string_view text) {
  size_t plainFrom = 0;
  for (size_t i = 0; i < text.size();) {
    uint64_t word;
    if (i + sizeof word <= text.size()) {
      std::memcpy(&word, text.data() + i, sizeof word);
      if (isPlainWord(word)) {
        i += sizeof word;
        continue;
      }
    }
    for (const size_t stop = std::min(i + sizeof word, text.size()); i < stop;) {
      const char c = text[i];
      if (static_cast<unsigned char>(c) < 0x80) {
        if (!isPlain(c)) {
          out.append(text.substr(plainFrom, i - plainFrom));
          appendEscapedASCII(out, c);
          plainFrom = i + 1;
        }
        ++i;
        continue;
      }
      const size_t length = sequenceLength(text, i);
      if (length == 0) return false;
      if (isLineSeparator(text.substr(i, length))) {
        out.append(text.substr(plainFrom, i - plainFrom));
        out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
        plainFrom = i + length;
      }
      i += length;
    }
  }
  out.append(text.substr(plainFrom));
  return true;
}

// Text that is not well-formed UTF-8 is rare; the general encoder's rules
// for replacing its bytes are kept by handing it such text whole.
void appendString(std::string& out, std::string_view text) {
  const size_t start = out.size();
  out += '"';
  if (appendWellFormed(out, text)) {
    out += '"';
    return;
  }
  out.resize(start);
  out += base::DumpJSON(base::Json(std::string(text)));
}

void appendBool(std::string& out, bool value) { out += value ? "true" : "false"; }

void appendPair(std::string& out, const std::array<bool, 2>& flags) {
  out += '[';
  appendBool(out, flags[0]);
  out += ',';
  appendBool(out, flags[1]);
  out += ']';
}

void appendValue(std::string& out, const TreeValue& value) {
  out += "{\"Attributes\":{";
  bool first = true;
  for (const auto& [name, text] : value.Attributes) {
    if (!first) out += ',';
    first = false;
    appendString(out, name);
    out += ':';
    appendString(out, text);
  }
  out += "},\"Text\":";
  appendString(out, value.Text);
  out += '}';
}

void appendOptionalValue(std::string& out, const TreeValue* value) {
  if (value != nullptr) {
    appendValue(out, *value);
  } else {
    out += "null";
  }
}

void appendValues(std::string& out, const TreeRow& row) {
  if (!row.Basis) {
    out += "null";
    return;
  }
  out += '[';
  for (size_t i = 0; i < row.Basis->Values.size(); ++i) {
    if (i > 0) out += ',';
    appendOptionalValue(out, row.Basis->Values[i].get());
  }
  out += ']';
}

// An empty list is null, as everywhere in the API.
void appendChildren(std::string& out, const std::vector<const RowBasis*>& children) {
  if (children.empty()) {
    out += "null";
    return;
  }
  out += '[';
  for (size_t i = 0; i < children.size(); ++i) {
    if (i > 0) out += ',';
    appendString(out, children[i]->ID);
  }
  out += ']';
}

}  // namespace

void AppendRowJSON(std::string& out, const TreeRow& row) {
  const RowBasis& basis = row.basis();
  out += "{\"Origin\":";
  appendPair(out, row.Origin);
  out += ",\"HasDecision\":";
  appendBool(out, row.HasDecision);
  out += ",\"ID\":";
  appendString(out, basis.ID);
  out += ",\"Parent\":";
  appendString(out, basis.parentID());
  out += ",\"Name\":";
  appendString(out, basis.Name);
  out += ",\"Key\":";
  appendString(out, basis.Key);
  out += ",\"Values\":";
  appendValues(out, row);
  out += ",\"HasChildren\":";
  appendBool(out, basis.HasChildren);
  out += ",\"Changed\":";
  appendBool(out, basis.Changed);
  out += ",\"Several\":";
  appendBool(out, basis.Several);
  out += ",\"Conflict\":";
  appendBool(out, row.Conflict);
  out += ",\"Resolved\":";
  appendBool(out, row.Resolved);
  out += ",\"Children\":";
  appendChildren(out, basis.Children);
  out += ",\"Result\":";
  appendOptionalValue(out, row.Result.get());
  out += ",\"Take\":";
  appendPair(out, row.Take);
  out += '}';
}

std::string RowListJSON(const std::vector<TreeRow>& rows) {
  if (rows.empty()) return "null";
  std::string out;
  out += '[';
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) out += ',';
    AppendRowJSON(out, rows[i]);
  }
  out += ']';
  return out;
}

}  // namespace tarnel::ui
