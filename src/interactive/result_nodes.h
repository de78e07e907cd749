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
std::vector<const xmltree::Node*> resultElements(const ReviewNodes& nodes, const xmltree::Document& doc,
                                                 std::shared_ptr<const merge::IdentityScope> scope);

// attachResult points every review node at its element of doc: its element
// among elements (resultElements of doc), or for a decided node doc lacks
// (conflicts keep it out of the preview), its decided content imported
// into doc. Gives the nodes so imported.
std::vector<ReviewNode*> attachResult(ReviewNodes& nodes, const std::vector<ReviewNode*>& order, xmltree::Document& doc,
                                      const std::vector<const xmltree::Node*>& elements, const DecisionMap& decisions);

}  // namespace tarnel::interactive
