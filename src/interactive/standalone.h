// standalone gives an element as XML text that parses on its own: the
// element exactly as written (start tag, content, end tag), with every
// namespace declaration in scope at it added to its start tag (a
// declaration of its own with the same name keeps its place and takes the
// in-scope value, which is its own). Empty text for no element. The tree is
// not changed.
#pragma once

#include <string>
#include <unordered_map>

#include "xmltree/document.h"

namespace tarnel::interactive {

std::string standalone(const xmltree::Node* element);

// PairByPosition maps every element of from's tree to the element at the
// same place in to's tree (element children by index, as far as both go):
// an element and the parse of its standalone text have the same shape.
std::unordered_map<const xmltree::Node*, xmltree::Node*> PairByPosition(const xmltree::Node& from, xmltree::Node& to);

}  // namespace tarnel::interactive
