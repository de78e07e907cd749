// Matching same-named siblings that no key tells apart (relaxed merges):
// MSBuild item groups, Android intent filters, Maven executions without an
// id. Base's siblings are matched with each side's as ordered-tree
// differencing does: identical subtrees first, keeping their order; then,
// between two such anchors, a sibling with the one sibling it resembles most
// in content, when that resemblance is clear (above a threshold, and each is
// the other's unique best). What stays unmatched was added or deleted; an
// addition identical on both sides is one addition.
#pragma once

#include <string_view>
#include <vector>

#include "merge/engine.h"

namespace tarnel::merge {

// The siblings of one name on one side, in document order, with the XML
// text of each.
struct Siblings {
  std::vector<const Node*> nodes;
  std::vector<std::string_view> texts;
};

// matchByContent numbers every sibling of the three sides: base's are 0 to
// n-1 in order; a local or remote sibling takes the number of the base
// sibling it matches, or a number above those of its own, shared by an
// identical addition of the other side.
PerSide<std::vector<int>> matchByContent(const PerSide<Siblings>& siblings);

// similarity of two elements' content, from 0 (nothing in common) to 1:
// the share of their attributes and their descendants (each by its name,
// attributes and own text) that both have.
double similarity(const Node& a, const Node& b);

}  // namespace tarnel::merge
