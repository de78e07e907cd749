// Pre-order walks of an element tree: an element, then each of its child
// elements in document order with everything below it. A loop, not a
// recursion: nesting may be as deep as the parser allows.
#pragma once

#include <cstdint>
#include <vector>

#include "xmltree/document.h"

namespace tarnel::xmltree {

// WalkPreOrder calls visit(element, parent, depth) for root and every
// element below it, in document order. Visits are numbered from 0 in that
// order: parent is the number of the parent's visit (-1 for root), and
// depth is 0 at root. NodeT is Node or const Node.
template <class NodeT, class Visit>
void WalkPreOrder(NodeT& root, Visit&& visit) {
  struct Item {
    NodeT* node;
    int32_t parent;
    int depth;
  };
  std::vector<Item> stack{{&root, -1, 0}};
  int32_t visited = 0;
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    const int32_t self = visited++;
    visit(*item.node, item.parent, item.depth);
    // Stacked last to first, so that the first child comes off first.
    for (auto p = item.node->Parts.rbegin(); p != item.node->Parts.rend(); ++p) {
      if (p->Kind == PartKind::Element) stack.push_back(Item{p->Element(), self, item.depth + 1});
    }
  }
}

}  // namespace tarnel::xmltree
