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
    if (parts[i].Kind == PartKind::Element && parts[i].Element() == element) return i;
  }
  return parts.size();
}

}  // namespace

Result<std::string> Session::composeNode(const std::string& scope, const std::string& target,
                                         const std::string& replacement, base::Side side) {
  if (auto loaded = loadResultTree(); !loaded) return Fail(loaded.error());
  const xmltree::Node* scopeElement = nodes->at(scope).result;
  if (scopeElement == nullptr) return Fail("сначала восстановите родительский узел");
  auto copyDoc = xmltree::Parse(standalone(scopeElement));
  if (!copyDoc) return Fail(copyDoc.error());
  xmltree::Node& copy = *(*copyDoc)->Root;
  const std::unordered_map<const xmltree::Node*, xmltree::Node*> pairs = PairByPosition(*scopeElement, copy);
  auto counterpart = [&](const ReviewNode& node) -> xmltree::Node* {
    if (node.result == nullptr) return nullptr;
    auto p = pairs.find(node.result);
    return p == pairs.end() ? nullptr : p->second;
  };

  const ReviewNode& targetNode = nodes->at(target);
  const ReviewNode& parentNode = *targetNode.parent;
  if (xmltree::Node* parent = counterpart(parentNode)) {
    xmltree::Node* value = nullptr;
    if (!replacement.empty()) {
      auto parsed = xmltree::Parse(replacement);
      if (!parsed) return Fail(parsed.error());
      value = (*copyDoc)->Import(*(*parsed)->Root);
    }
    std::vector<Part> parts(parent->Parts.begin(), parent->Parts.end());
    size_t at = partOf(parts, counterpart(targetNode));
    if (at < parts.size()) {
      parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(at));
    } else {
      // A new node goes before the first later sibling the result has.
      const std::vector<ReviewNode*>& siblings = parentNode.children;
      auto self = std::find(siblings.begin(), siblings.end(), &targetNode);
      for (auto next = self == siblings.end() ? self : self + 1; next != siblings.end(); ++next) {
        if (xmltree::Node* sibling = counterpart(**next); sibling != nullptr && partOf(parts, sibling) < parts.size()) {
          at = partOf(parts, sibling);
          break;
        }
      }
    }
    if (value != nullptr) parts.insert(parts.begin() + static_cast<std::ptrdiff_t>(at), Part::Of(value));
    parent->SetParts(parts);
    return copy.XML();
  }

  // The result lacks the parent: rebuild the highest missing ancestor
  // below the scope around the node, and fold that in.
  const ReviewNode* missing = &parentNode;
  for (const ReviewNode* up = missing->parent; up != nullptr && up->id() != scope && !up->inResult; up = up->parent) {
    missing = up;
  }
  auto rebuilt = restorePath(missing->id(), target, replacement, side);
  if (!rebuilt) return rebuilt;
  return composeNode(scope, missing->id(), *rebuilt, side);
}

}  // namespace tarnel::interactive
