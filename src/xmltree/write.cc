#include <unordered_map>

#include "base/memory.h"
#include "xmltree/document.h"
#include "xmltree/utf8.h"

namespace tarnel::xmltree {

namespace {

// respelled is kept with the value incoming has, written with the given
// "=", quote and raw value; its place, name and leading whitespace stay.
Attribute respelled(Document& owner, const Attribute& kept, std::string_view assignment, char quote,
                    std::string_view rawValue, std::string_view value) {
  return owner.MakeAttribute(kept.leading(), kept.LexicalName(), assignment, quote, rawValue, kept.URI(), value);
}

void AppendOpening(std::string& out, const Node& node) {
  out += '<';
  out += node.LexicalName();
  for (const Attribute& a : node.Attributes) out += a.Spelling();
  out += node.openTail;
}

}  // namespace

std::string Node::Opening() const {
  std::string out;
  AppendOpening(out, *this);
  return out;
}

// Iterative, so that the depth of a tree built by edits cannot exhaust the
// stack.
void Node::WriteXML(std::string& out) const {
  struct Frame {
    const Node* node;
    size_t next;
  };
  std::vector<Frame> stack;
  AppendOpening(out, *this);
  stack.push_back({this, 0});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.node->Parts.size()) {
      out += top.node->close;
      stack.pop_back();
      continue;
    }
    const Part& part = top.node->Parts[top.next++];
    if (part.Kind == PartKind::Element) {
      if (part.Element() != nullptr) {
        AppendOpening(out, *part.Element());
        stack.push_back({part.Element(), 0});
      }
    } else {
      out += part.Raw();
    }
  }
}

std::string Node::XML() const {
  std::string out;
  WriteXML(out);
  return out;
}

void WriteParts(std::string& out, std::span<const Part> parts) {
  for (const Part& part : parts) {
    if (part.Kind == PartKind::Element) {
      if (part.Element() != nullptr) part.Element()->WriteXML(out);
    } else {
      out += part.Raw();
    }
  }
}

std::string PartsXML(std::span<const Part> parts) {
  std::string out;
  WriteParts(out, parts);
  return out;
}

namespace {

// A merged text is mostly about as long as the source; room for an eighth
// more spares copying it whole when it grows, and unused room is never
// touched.
size_t TextRoom(std::string_view source) { return source.size() + source.size() / 8; }

}  // namespace

std::string Document::Text() const {
  std::string out;
  out.reserve(TextRoom(Source));
  base::AdviseHugePages(out.data(), out.capacity());
  WriteParts(out, Parts);
  return out;
}

Result<std::string> Document::Bytes() const {
  if (Format.codec == Codec::None) {
    // UTF-8 needs no conversion: write behind the mark and validate in place
    // instead of copying the whole text once more.
    std::string out;
    out.reserve(Format.BOM.size() + TextRoom(Source));
    base::AdviseHugePages(out.data(), out.capacity());
    out = Format.BOM;
    WriteParts(out, Parts);
    if (!ValidUTF8Fast(std::string_view(out).substr(Format.BOM.size()))) return Fail("invalid UTF-8 source");
    return out;
  }
  return Format.Encode(Text());
}

void Node::SetParts(std::span<const Part> parts) {
  const bool opens = selfClosing && !parts.empty();
  Parts.assign(parts, *owner()->Memory());
  for (const Part& part : Parts) {
    if (part.Kind == PartKind::Element && part.Element() != nullptr) part.Element()->Parent = this;
  }
  if (!opens) return;
  selfClosing = false;
  std::string tail(openTail);
  if (tail.ends_with("/>")) tail.resize(tail.size() - 2);
  tail += '>';
  openTail = owner()->Keep(std::move(tail));
  close = owner()->Keep("</" + std::string(LexicalName()) + ">");
}

void Node::ReplaceAttribute(const xmltree::Name& name, const xmltree::Attribute* incoming) {
  if (xmltree::Attribute* kept = setAttribute(name, incoming)) {
    const std::string_view value = incoming->Value();
    *kept = respelled(*owner(), *kept, kept->assignment(), kept->quote(), EscapeAttributeValue(value, kept->quote()),
                      value);
  }
}

void Node::AdoptAttribute(const xmltree::Name& name, const xmltree::Attribute* incoming) {
  if (xmltree::Attribute* kept = setAttribute(name, incoming)) {
    *kept =
        respelled(*owner(), *kept, incoming->assignment(), incoming->quote(), incoming->rawValue(), incoming->Value());
  }
}

xmltree::Attribute* Node::setAttribute(const xmltree::Name& name, const xmltree::Attribute* incoming) {
  auto it = Attributes.begin();
  while (it != Attributes.end() && !(it->Name() == name)) ++it;
  if (it != Attributes.end()) {
    if (incoming == nullptr) {
      Attributes.erase(it);
      return nullptr;
    }
    return &*it;
  }
  if (incoming == nullptr) return nullptr;
  Attributes.push_back(keptCopy(*incoming), *owner()->Memory());
  return nullptr;
}

// The copy's text is kept by this node's document, so it does not depend
// on the document the incoming attribute came from.
xmltree::Attribute Node::keptCopy(const xmltree::Attribute& incoming) const {
  return owner()->MakeAttribute(" ", incoming.LexicalName(), incoming.assignment(), incoming.quote(),
                                incoming.rawValue(), incoming.URI(), incoming.Value());
}

// A few changes are adopted one by one; many in one pass over the
// attributes, changes looked up by name, since each single adoption
// searches the attributes from the start.
void Node::AdoptAttributes(std::span<const AttributeChange> changes) {
  constexpr size_t kFewChanges = 16;
  if (changes.size() <= kFewChanges) {
    for (const auto& [name, incoming] : changes) AdoptAttribute(name, incoming);
    return;
  }
  std::unordered_map<xmltree::Name, const xmltree::Attribute*, NameHash> pending(changes.begin(), changes.end());
  auto out = Attributes.begin();
  for (auto it = Attributes.begin(); it != Attributes.end(); ++it) {
    if (auto change = pending.find(it->Name()); change != pending.end()) {
      const xmltree::Attribute* incoming = change->second;
      pending.erase(change);  // only the first of the name is changed
      if (incoming == nullptr) continue;
      *it =
          respelled(*owner(), *it, incoming->assignment(), incoming->quote(), incoming->rawValue(), incoming->Value());
    }
    if (out != it) *out = *it;
    ++out;
  }
  Attributes.erase(out, Attributes.end());
  size_t added = 0;
  for (const auto& [name, incoming] : changes) added += incoming != nullptr && pending.contains(name);
  Attributes.reserve(Attributes.size() + added, *owner()->Memory());
  for (const auto& [name, incoming] : changes) {
    if (incoming != nullptr && pending.contains(name)) Attributes.push_back(keptCopy(*incoming), *owner()->Memory());
  }
}

std::string EscapeAttributeValue(std::string_view value, char quote) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '\r':
        out += "&#13;";
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\t':
        out += "&#9;";
        break;
      case '\'':
        if (quote == '\'')
          out += "&apos;";
        else
          out += c;
        break;
      case '"':
        if (quote == '\'')
          out += c;
        else
          out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace tarnel::xmltree
