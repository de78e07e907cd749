/*
 * Reduces one element to strings for display, reading the tree without changing it; treeValue also
 * climbs the Parent links to leave out inherited namespace declarations.
 */
#include "interactive/tree_value.h"

#include <algorithm>

#include "base/text.h"

namespace tarnel::interactive {

namespace {

using xmltree::Attribute;
using xmltree::Node;

// repeatsAncestor: the nearest ancestor that declares the same lexical name
// declares the same value.
bool repeatsAncestor(const Node& element, const Attribute& declaration) {
  for (const Node* e = element.Parent; e != nullptr; e = e->Parent) {
    for (const Attribute& a : e->Attributes) {
      if (xmltree::IsNamespaceDeclaration(a) && a.LexicalName() == declaration.LexicalName()) {
        // The nearest declaration decides even when its value differs: with values 1, 2, 1 from
        // outermost to innermost, the innermost is compared with 2 and stays listed.
        return a.Value() == declaration.Value();
      }
    }
  }
  return false;
}

constexpr std::string_view kDot = " · ";

}  // namespace

TreeValue treeValue(const Node& element) {
  TreeValue v;
  for (const Attribute& a : element.Attributes) {
    if (xmltree::IsNamespaceDeclaration(a) && repeatsAncestor(element, a)) continue;
    v.Attributes.emplace_back(a.LexicalName(), a.Value());
  }
  // Sorted by name, then value, so the order in which attributes were written makes no difference
  // to the result.
  std::sort(v.Attributes.begin(), v.Attributes.end());
  v.Text = element.DirectText();
  // Text with any other character keeps its surrounding white space.
  if (base::TrimSpace(v.Text).empty()) v.Text.clear();
  return v;
}

std::string nodeLabel(const Node& element) {
  std::string label(element.LexicalName());
  for (const Attribute& a : element.Attributes) {
    if (a.Name().Local == "name") {
      label += kDot;
      label += a.Value();
      break;
    }
  }
  for (const xmltree::Part& p : element.Parts) {
    if (p.Kind != xmltree::PartKind::Element || p.Element()->Name().Local != "Properties") continue;
    for (const xmltree::Part& q : p.Element()->Parts) {
      if (q.Kind != xmltree::PartKind::Element || q.Element()->Name().Local != "Name") continue;
      // An empty Name still adds its separator.
      label += kDot;
      label += q.Element()->DirectText();
    }
  }
  return label;
}

}  // namespace tarnel::interactive
