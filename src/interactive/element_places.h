// The places of a parsed tree's elements in its text (review.h,
// ElementPlace), found in one pass so that the trees can be dropped and
// the places kept.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "interactive/review.h"
#include "xmltree/document.h"

namespace tarnel::interactive {

// elementsByNumber: every element of doc's parsed tree by Node::Number; a
// parse numbers the elements in document order, so a parse of the same
// text again has the same numbers.
std::vector<const xmltree::Node*> elementsByNumber(const xmltree::Document& doc);

// placesOf: the place of every element of byNumber, by the same number;
// childrenAreNodes is left false (only the review tree can tell).
std::vector<ElementPlace> placesOf(const std::vector<const xmltree::Node*>& byNumber);

// plainText: an element's standalone text (standalone.h) from its text,
// where its place is plain and present; source is the text it was parsed
// from.
std::string plainText(std::string_view source, const ElementPlace& place);

}  // namespace tarnel::interactive
