// The review nodes' elements in a result tree, found by node ID.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "interactive/review.h"
#include "merge/identity_scope.h"
#include "xmltree/document.h"

namespace tarnel::interactive {

// resultElements: for every review node, by its position in pre-order, its
// element of doc's tree (the last one with its node ID), or null where the
// tree lacks it.
std::vector<const xmltree::Node*> resultElements(const std::unordered_map<std::string, ReviewNode>& nodes,
                                                 const xmltree::Document& doc,
                                                 std::shared_ptr<const merge::IdentityScope> scope);

}  // namespace tarnel::interactive
