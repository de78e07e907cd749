// Folding a decision about a node into the decision of its decided
// ancestor: the ancestor's result element with the node replaced in place.
#include <algorithm>

#include "interactive/session.h"
#include "interactive/standalone.h"
#include "xmltree/parse.h"

namespace tarnel::interactive {

namespace {

using xmltree::Node;
using xmltree::Part;
using xmltree::PartKind;

// partOf: the index of element's Part in parts, or parts.size().
size_t partOf(const std::vector<Part>& parts, const Node* element) {
  for (size_t i = 0; i < parts.size(); i++) {
    if (parts[i].Kind == PartKind::Element && parts[i].Element == element) return i;
  }
  return parts.size();
}

}  // namespace

Result<std::string> Session::composeNode(const std::string& scope, const std::string& target,
                                         const std::string& replacement, int side) {
  auto scopeElement = center.find(scope);
  if (scopeElement == center.end()) return Fail("сначала восстановите родительский узел");
  auto copyDoc = xmltree::Parse(standalone(scopeElement->second));
  if (!copyDoc) return Fail(copyDoc.error());
  xmltree::Node& copy = *(*copyDoc)->Root;
  const std::unordered_map<const xmltree::Node*, xmltree::Node*> pairs = PairByPosition(*scopeElement->second, copy);
  auto counterpart = [&](const std::string& id) -> xmltree::Node* {
    auto e = center.find(id);
    if (e == center.end()) return nullptr;
    auto p = pairs.find(e->second);
    return p == pairs.end() ? nullptr : p->second;
  };

  const TreeRow& parentRow = nodes->at(nodes->at(target).row.Parent).row;
  if (xmltree::Node* parent = counterpart(parentRow.ID)) {
    xmltree::Node* value = nullptr;
    if (!replacement.empty()) {
      auto parsed = xmltree::Parse(replacement);
      if (!parsed) return Fail(parsed.error());
      value = (*copyDoc)->Import(*(*parsed)->Root);
    }
    std::vector<Part> parts(parent->Parts.begin(), parent->Parts.end());
    size_t at = partOf(parts, counterpart(target));
    if (at < parts.size()) {
      parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(at));
    } else {
      // A new node goes before the first later sibling the result has.
      auto self = std::find(parentRow.Children.begin(), parentRow.Children.end(), target);
      for (auto next = self == parentRow.Children.end() ? self : self + 1; next != parentRow.Children.end(); ++next) {
        if (xmltree::Node* sibling = counterpart(*next); sibling != nullptr && partOf(parts, sibling) < parts.size()) {
          at = partOf(parts, sibling);
          break;
        }
      }
    }
    if (value != nullptr)
      parts.insert(parts.begin() + static_cast<std::ptrdiff_t>(at), Part{PartKind::Element, value, {}, {}});
    parent->SetParts(parts);
    return copy.XML();
  }

  // The result lacks the parent: rebuild the highest missing ancestor
  // below the scope around the node, and fold that in.
  std::string missing = parentRow.ID;
  for (std::string up = nodes->at(missing).row.Parent; up != scope && !up.empty() && !center.contains(up);
       up = nodes->at(up).row.Parent) {
    missing = up;
  }
  auto rebuilt = restorePath(missing, target, replacement, side);
  if (!rebuilt) return rebuilt;
  return composeNode(scope, missing, *rebuilt, side);
}

}  // namespace tarnel::interactive
