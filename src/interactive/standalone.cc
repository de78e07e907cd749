#include "interactive/standalone.h"

#include <map>
#include <vector>

namespace tarnel::interactive {

namespace {

using xmltree::Attribute;
using xmltree::Node;

// The declarations in scope at element by lexical name; the nearest wins.
std::map<std::string_view, const Attribute*> declarationsInScope(const Node& element) {
  std::map<std::string_view, const Attribute*> found;
  for (const Node* e = &element; e != nullptr; e = e->Parent) {
    for (const Attribute& a : e->Attributes) {
      if (xmltree::IsNamespaceDeclaration(a)) found.try_emplace(a.LexicalName(), &a);
    }
  }
  return found;
}

}  // namespace

std::string standalone(const Node* element) {
  if (element == nullptr) return "";
  // A shallow stand-in with its own attribute list takes the declarations;
  // its views still point into the element's document, which outlives it.
  xmltree::Document scratch;
  Node* copy = scratch.NewNode();
  copy->SetName(element->LexicalName(), element->Name());
  copy->SetAttributes(element->Attributes);
  copy->openTail = element->openTail;
  for (const auto& [lexical, declaration] : declarationsInScope(*element)) {
    copy->ReplaceAttribute(declaration->Name(), declaration);
  }
  std::string out = copy->Opening();
  xmltree::WriteParts(out, element->Parts);
  out += element->close;
  return out;
}

std::unordered_map<const xmltree::Node*, xmltree::Node*> PairByPosition(const xmltree::Node& from, xmltree::Node& to) {
  std::unordered_map<const xmltree::Node*, xmltree::Node*> pairs;
  std::vector<std::pair<const xmltree::Node*, xmltree::Node*>> stack{{&from, &to}};
  while (!stack.empty()) {
    auto [a, b] = stack.back();
    stack.pop_back();
    pairs.emplace(a, b);
    const std::vector<xmltree::Node*> as = a->Children();
    const std::vector<xmltree::Node*> bs = b->Children();
    for (size_t i = 0; i < as.size() && i < bs.size(); i++) stack.emplace_back(as[i], bs[i]);
  }
  return pairs;
}

}  // namespace tarnel::interactive
