// The canonical written form of a rules file: one element per line, two
// spaces per level, explicit end tags, attributes in a fixed order, values
// escaped with character references so that any text survives a reload.
#include "rules/write.h"

#include <optional>
#include <string>

#include "base/quote.h"
#include "base/utf8.h"

namespace tarnel::rules {

namespace {

constexpr std::string_view kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Characters that XML 1.0 can carry at all (even as references).
bool xmlChar(int r) {
  return r == 0x9 || r == 0xA || r == 0xD || (r >= 0x20 && r <= 0xD7FF) || (r >= 0xE000 && r <= 0xFFFD) ||
         (r >= 0x10000 && r <= 0x10FFFF);
}

class Writer {
 public:
  // A text that XML cannot represent is refused instead of being altered:
  // the file would otherwise not load, or load as different rules.
  Result<std::string> Finish() && {
    if (bad_) return Fail("rules value " + base::Quote(*bad_) + " cannot be written to XML");
    return std::move(out_);
  }

  void Open(int depth, std::string_view name) {
    indent(depth);
    out_ += '<';
    out_ += name;
  }
  void Attr(std::string_view name, std::string_view value) {
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    escape(value);
    out_ += '"';
  }
  void OptionalAttr(std::string_view name, std::string_view value) {
    if (!value.empty()) Attr(name, value);
  }
  void Flag(std::string_view name, bool value) {
    if (value) Attr(name, "true");
  }
  // EndOpen finishes the start tag; an element without children is closed on
  // the same line.
  void EndOpen(std::string_view name, bool hasChildren) {
    out_ += '>';
    if (!hasChildren) {
      close(name);
    } else {
      out_ += '\n';
    }
  }
  void Close(int depth, std::string_view name) {
    indent(depth);
    close(name);
  }

 private:
  void indent(int depth) { out_.append(static_cast<size_t>(depth) * 2, ' '); }
  void close(std::string_view name) {
    out_ += "</";
    out_ += name;
    out_ += ">\n";
  }
  void escape(std::string_view value) {
    for (size_t i = 0; i < value.size();) {
      const char c = value[i];
      switch (c) {
        case '"':
          out_ += "&#34;";
          ++i;
          continue;
        case '\'':
          out_ += "&#39;";
          ++i;
          continue;
        case '&':
          out_ += "&amp;";
          ++i;
          continue;
        case '<':
          out_ += "&lt;";
          ++i;
          continue;
        case '>':
          out_ += "&gt;";
          ++i;
          continue;
        case '\t':
          out_ += "&#x9;";
          ++i;
          continue;
        case '\n':
          out_ += "&#xA;";
          ++i;
          continue;
        case '\r':
          out_ += "&#xD;";
          ++i;
          continue;
        default:
          break;
      }
      size_t n;
      const int r = base::DecodeRune(value, i, &n);
      if (!xmlChar(r) && !bad_) bad_ = std::string(value);
      out_.append(value.substr(i, n));
      i += n;
    }
  }

  std::string out_;
  std::optional<std::string> bad_;
};

void writeField(Writer& w, int depth, std::string_view tag, const Field& f) {
  w.Open(depth, tag);
  w.Attr("name", f.Name);
  w.OptionalAttr("namespace", f.Namespace);
  w.Flag("lexical", f.Lexical);
  w.Flag("trim-space", f.TrimSpace);
  w.EndOpen(tag, false);
}

void writeRule(Writer& w, int depth, const Rule& r) {
  w.Open(depth, "rule");
  w.OptionalAttr("path", r.Path);
  w.OptionalAttr("selector", r.Selector);
  w.Flag("trim-space", r.TrimSpace);
  w.Flag("no-inherit", r.NoInherit);
  w.Flag("allow-delete-add", r.AllowDeleteAdd);
  w.Attr("mode", r.Mode);
  w.Attr("order", r.Order);
  w.OptionalAttr("origin", r.Origin);
  w.EndOpen("rule", !r.Fields.empty());
  if (r.Fields.empty()) return;
  for (const Field& f : r.Fields) writeField(w, depth + 1, "field", f);
  w.Close(depth, "rule");
}

void writeKnownElement(Writer& w, int depth, const KnownElement& k) {
  w.Open(depth, "known-element");
  w.Attr("name", k.Name);
  w.OptionalAttr("namespace", k.Namespace);
  const bool children = !k.Attributes.empty() || !k.Elements.empty();
  w.EndOpen("known-element", children);
  if (!children) return;
  for (const Field& f : k.Attributes) writeField(w, depth + 1, "attribute", f);
  for (const Field& f : k.Elements) writeField(w, depth + 1, "element", f);
  w.Close(depth, "known-element");
}

void writeProfile(Writer& w, int depth, const Profile& p) {
  w.Open(depth, "profile");
  w.Attr("root", p.Root);
  w.OptionalAttr("namespace", p.Namespace);
  const bool children = !p.Rules.empty() || !p.KnownElements.empty();
  w.EndOpen("profile", children);
  if (!children) return;
  for (const Rule& r : p.Rules) writeRule(w, depth + 1, r);
  for (const KnownElement& k : p.KnownElements) writeKnownElement(w, depth + 1, k);
  w.Close(depth, "profile");
}

}  // namespace

Result<std::string> Serialize(const Database& db) {
  Writer w;
  w.Open(0, "tarnel");
  w.Attr("version", std::to_string(db.Version));
  w.EndOpen("tarnel", !db.Profiles.empty());
  if (!db.Profiles.empty()) {
    for (const Profile& p : db.Profiles) writeProfile(w, 1, p);
    w.Close(0, "tarnel");
  }
  auto body = std::move(w).Finish();
  if (!body) return body;
  // The body already ends with the line feed that follows the root element.
  return std::string(kHeader) + *body;
}

}  // namespace tarnel::rules
