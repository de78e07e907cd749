// What a review row shows of one element: its values (treeValue) and its
// label (nodeLabel).
//
// treeValue: every attribute by lexical name, except a namespace
// declaration that repeats the value of the nearest ancestor declaring the
// same lexical name; the own character data, empty when only white space.
//
// nodeLabel: the name as written; " · " and the value of the first
// attribute whose local name is "name"; then " · " and the text of every
// "Name" child of every "Properties" child (local names).
#pragma once

#include <string>

#include "interactive/review.h"
#include "xmltree/document.h"

namespace tarnel::interactive {

TreeValue treeValue(const xmltree::Node& element);
std::string nodeLabel(const xmltree::Node& element);

}  // namespace tarnel::interactive
