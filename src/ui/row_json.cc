#include "ui/row_json.h"

#include <optional>
#include <string_view>

#include "base/json.h"

namespace tarnel::ui {
namespace {

using interactive::TreeRow;
using interactive::TreeValue;

// ASCII that JSON text carries as it is (DEL included); the API escapes
// "<", ">" and "&" so that a reply never reads as markup.
bool isPlain(char c) { return c >= 0x20 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&'; }

bool isASCII(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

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

// Most names, keys and values are plain ASCII and are written here. Text
// beyond ASCII needs the general encoder's checking and replacing of
// invalid UTF-8, so it is handed to it whole.
void appendString(std::string& out, std::string_view text) {
  if (!isASCII(text)) {
    out += base::DumpJSON(base::Json(std::string(text)));
    return;
  }
  out += '"';
  for (char c : text) {
    if (isPlain(c)) {
      out += c;
    } else {
      appendEscapedASCII(out, c);
    }
  }
  out += '"';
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

void appendOptionalValue(std::string& out, const std::optional<TreeValue>& value) {
  if (value) {
    appendValue(out, *value);
  } else {
    out += "null";
  }
}

void appendValues(std::string& out, const TreeRow& row) {
  if (!row.Values) {
    out += "null";
    return;
  }
  out += '[';
  for (size_t i = 0; i < row.Values->size(); ++i) {
    if (i > 0) out += ',';
    appendOptionalValue(out, (*row.Values)[i]);
  }
  out += ']';
}

// An empty list is null, as everywhere in the API.
void appendChildren(std::string& out, const std::vector<std::string>& children) {
  if (children.empty()) {
    out += "null";
    return;
  }
  out += '[';
  for (size_t i = 0; i < children.size(); ++i) {
    if (i > 0) out += ',';
    appendString(out, children[i]);
  }
  out += ']';
}

void appendRow(std::string& out, const TreeRow& row) {
  out += "{\"Origin\":";
  appendPair(out, row.Origin);
  out += ",\"HasDecision\":";
  appendBool(out, row.HasDecision);
  out += ",\"ID\":";
  appendString(out, row.ID);
  out += ",\"Parent\":";
  appendString(out, row.Parent);
  out += ",\"Name\":";
  appendString(out, row.Name);
  out += ",\"Key\":";
  appendString(out, row.Key);
  out += ",\"Values\":";
  appendValues(out, row);
  out += ",\"HasChildren\":";
  appendBool(out, row.HasChildren);
  out += ",\"Changed\":";
  appendBool(out, row.Changed);
  out += ",\"Conflict\":";
  appendBool(out, row.Conflict);
  out += ",\"Resolved\":";
  appendBool(out, row.Resolved);
  out += ",\"Children\":";
  appendChildren(out, row.Children);
  out += ",\"Result\":";
  appendOptionalValue(out, row.Result);
  out += ",\"Take\":";
  appendPair(out, row.Take);
  out += '}';
}

}  // namespace

std::string RowListJSON(const std::vector<TreeRow>& rows) {
  if (rows.empty()) return "null";
  std::string out;
  out += '[';
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) out += ',';
    appendRow(out, rows[i]);
  }
  out += ']';
  return out;
}

}  // namespace tarnel::ui
