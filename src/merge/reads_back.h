// The merged result must parse again and keep the expanded names of its
// tree. Reading the written text back costs a tokenization of the whole
// output; ReadsBack shows the same from the tree for a result assembled
// from pieces of the parsed inputs, and says when it cannot.
#pragma once

#include <initializer_list>

#include "xmltree/document.h"

namespace tarnel::merge {

// ReadsBack: true when the text result writes (Document::Text) is known to
// parse again, as a document in result's Format, into elements and
// attributes with the expanded names of result's tree. It holds for a tree
// whose every part outside the tags is text parsed in result or in one of
// others (the inputs whose nodes the merge placed into it), left whole, and
// whose tags are parsed or made by the tree's own edits, where each
// element's and attribute's prefix, resolved by the declarations written
// around it, gives the name the node holds. False means only "not shown":
// the caller reads the text back then (a part that came from elsewhere, an
// unbound or rebound prefix, a duplicate attribute, a declaration that
// another encoding read).
bool ReadsBack(const xmltree::Document& result, std::initializer_list<const xmltree::Document*> others);

}  // namespace tarnel::merge
