#include "xmltree/document.h"

namespace tarnel::xmltree {

std::string Name::String() const {
  std::string s;
  s.reserve(URI.size() + Local.size() + 2);
  s += '{';
  s += URI;
  s += '}';
  s += Local;
  return s;
}

std::string_view KindName(PartKind kind) {
  switch (kind) {
    case PartKind::Element: return "element";
    case PartKind::Text: return "text";
    case PartKind::CData: return "cdata";
    case PartKind::Comment: return "comment";
    case PartKind::Instruction: return "instruction";
  }
  return "";
}

std::vector<Node*> Node::Children() const {
  std::vector<Node*> children;
  for (const Part& part : Parts) {
    if (part.Kind == PartKind::Element && part.Element != nullptr) children.push_back(part.Element);
  }
  return children;
}

std::optional<std::string_view> Node::Attribute(const xmltree::Name& name) const {
  for (const xmltree::Attribute& a : Attributes) {
    if (a.Name == name) return a.Value;
  }
  return std::nullopt;
}

std::string Node::DirectText() const {
  std::string text;
  for (const Part& part : Parts) {
    if (part.Kind == PartKind::Text || part.Kind == PartKind::CData) text += part.Text;
  }
  return text;
}

std::string_view Document::Keep(std::string text) {
  pool_.push_back(std::move(text));
  return pool_.back();
}

Node* Document::NewNode() {
  Node& node = nodes_.emplace_back();
  node.owner = this;
  return &node;
}

}  // namespace tarnel::xmltree
