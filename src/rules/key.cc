#include "rules/key.h"

#include <vector>

#include "base/json.h"
#include "base/quote.h"
#include "base/text.h"
#include "base/utf8.h"
#include "rules/effective.h"

namespace tarnel::rules {

namespace {

using xmltree::Node;
using xmltree::PartKind;

// appendJSONChars writes s as the inside of a JSON string exactly as
// base::DumpJSON does for well-formed UTF-8 (short escapes, other controls
// as \u00xx, "<", ">", "&", U+2028 and U+2029 as \u escapes). Keys are
// computed for every element of large documents, so this avoids building
// JSON values. Returns false for malformed UTF-8, which the caller leaves
// to DumpJSON.
bool appendJSONChars(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto plain = [](unsigned char c) {
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  };
  for (size_t i = 0; i < s.size(); ++i) {
    // Most text needs no escape: copy such runs whole.
    size_t end = i;
    while (end < s.size() && plain(static_cast<unsigned char>(s[end]))) ++end;
    if (end > i) {
      out.append(s.data() + i, end - i);
      i = end - 1;
      continue;
    }
    const auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '<':
        out += "\\u003c";
        continue;
      case '>':
        out += "\\u003e";
        continue;
      case '&':
        out += "\\u0026";
        continue;
      default:
        break;
    }
    if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
      continue;
    }
    size_t n;
    const int r = base::DecodeRune(s, i, &n);
    if (r < 0) return false;
    if (r == 0x2028) {
      out += "\\u2028";
    } else if (r == 0x2029) {
      out += "\\u2029";
    } else {
      out.append(s.substr(i, n));
    }
    i += n - 1;
  }
  return true;
}

std::string_view maybeTrim(std::string_view value, bool strip) { return strip ? base::TrimSpace(value) : value; }

const xmltree::Attribute* findAttribute(const Node& e, const Field& f) {
  for (const xmltree::Attribute& a : e.Attributes) {
    if (f.Lexical ? a.LexicalName() == f.Name : (a.Name().URI == f.Namespace && a.Name().Local == f.Name)) return &a;
  }
  return nullptr;
}

// elementFieldValue follows the field's path of child elements (or a final
// "@attribute") from e and returns the value it names.
Result<std::string> elementFieldValue(const Node& element, const Field& f) {
  const Node* current = &element;
  std::string_view rest = f.Name;
  for (;;) {
    const size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (segment.starts_with('@')) {
      const std::string_view local = segment.substr(1);
      for (const xmltree::Attribute& a : current->Attributes) {
        if (a.Name().URI.empty() && a.Name().Local == local) return std::string(maybeTrim(a.Value(), f.TrimSpace));
      }
      return Fail(Path(element) + ": missing key attribute " + f.Name);
    }
    const Node* found = nullptr;
    for (const xmltree::Part& p : current->Parts) {
      if (p.Kind != PartKind::Element) continue;
      const Node& child = *p.Element();
      const bool same = f.Lexical ? child.LexicalName() == segment
                                  : (child.Name().URI == f.Namespace && child.Name().Local == segment);
      if (!same) continue;
      if (found != nullptr) return Fail(Path(element) + ": repeated key element " + f.Name);
      found = &child;
    }
    if (found == nullptr) return Fail(Path(element) + ": missing key element " + f.Name);
    current = found;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (current->HasChildElements()) return Fail(Path(element) + ": key element " + f.Name + " must have a scalar value");
  return std::string(maybeTrim(current->DirectText(), f.TrimSpace));
}

// keyValues hands the values of element's key after its braced name, in
// order, to add; or fails as Key does.
template <typename Add>
Result<void> keyValues(const Rule& rule, const Node& element, Add add) {
  if (rule.Mode == "name") {
    // The braced name alone.
  } else if (rule.Mode == "text") {
    if (element.HasChildElements()) return Fail(Path(element) + ": text identity requires scalar content");
    add(maybeTrim(element.DirectText(), rule.TrimSpace));
  } else if (rule.Mode == "attribute") {
    for (const Field& f : rule.Fields) {
      const xmltree::Attribute* a = findAttribute(element, f);
      if (a == nullptr) return Fail(Path(element) + ": missing attribute " + f.Name);
      add(maybeTrim(a->Value(), f.TrimSpace));
    }
  } else if (rule.Mode == "element") {
    for (const Field& f : rule.Fields) {
      auto value = elementFieldValue(element, f);
      if (!value) return Fail(value.error());
      add(*value);
    }
  } else {
    return Fail("invalid rule mode " + base::Quote(rule.Mode));
  }
  return {};
}

}  // namespace

bool AttributeKeyValues(const Rule& rule, const Node& element, std::vector<std::string_view>& values) {
  values.clear();
  for (const Field& f : rule.Fields) {
    const xmltree::Attribute* a = findAttribute(element, f);
    if (a == nullptr) return false;
    values.push_back(maybeTrim(a->Value(), f.TrimSpace));
  }
  return true;
}

Result<std::string> Key(const Rule& rule, const Node& element) {
  // The array is written directly; values that are not well-formed UTF-8
  // (never those of a parsed document) leave it to DumpJSON.
  std::string out;
  out.reserve(element.Name().URI.size() + element.Name().Local.size() + 48);
  out += "[\"{";
  bool ok = appendJSONChars(out, element.Name().URI);
  out += '}';
  ok = ok && appendJSONChars(out, element.Name().Local);
  out += '"';
  Result<void> done = keyValues(rule, element, [&](std::string_view v) {
    out += ",\"";
    ok = ok && appendJSONChars(out, v);
    out += '"';
  });
  if (!done) return Fail(done.error());
  if (ok) {
    out += ']';
    return out;
  }
  base::Json array = base::Json::array();
  array.push_back(element.Name().String());
  (void)keyValues(rule, element, [&](std::string_view v) { array.push_back(std::string(v)); });
  return base::DumpJSON(array);
}

}  // namespace tarnel::rules
