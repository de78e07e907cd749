/*
 * Indexes a parsed tree by element number and copies out what is needed to cut an element's text
 * from the source later. Both tables share one index, Node::Number, and plainText needs only a
 * place and the source.
 */
#include "interactive/element_places.h"

#include "xmltree/walk.h"

namespace tarnel::interactive {

namespace {

bool declaresNamespace(const xmltree::Node& element) {
  for (const xmltree::Attribute& a : element.Attributes) {
    if (xmltree::IsNamespaceDeclaration(a)) return true;
  }
  return false;
}

}  // namespace

std::vector<const xmltree::Node*> elementsByNumber(const xmltree::Document& doc) {
  // A number that the walk from the root doesn't reach keeps a null slot, which placesOf skips.
  std::vector<const xmltree::Node*> out(doc.NodesMade());
  if (doc.Root != nullptr) {
    xmltree::WalkPreOrder(*doc.Root, [&](const xmltree::Node& e, int32_t, int) { out[e.Number] = &e; });
  }
  return out;
}

std::vector<ElementPlace> placesOf(const std::vector<const xmltree::Node*>& byNumber) {
  std::vector<ElementPlace> out(byNumber.size());
  // A parent is numbered before its children, so its plainness is known.
  for (const xmltree::Node* e : byNumber) {
    if (e == nullptr) continue;
    ElementPlace& p = out[e->Number];
    p.start = e->Start;
    p.end = e->End;
    p.number = e->Number;
    p.selfClosing = e->selfClosing;
    // A declaration rules out the whole subtree: a descendant's own bytes would lack the
    // declaration it inherits.
    p.plain = (e->Parent == nullptr || out[e->Parent->Number].plain) && !declaresNamespace(*e);
  }
  return out;
}

std::string plainText(std::string_view source, const ElementPlace& place) {
  return std::string(source.substr(place.start, place.end - place.start));
}

}  // namespace tarnel::interactive
