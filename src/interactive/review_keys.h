// The two comparison keys of the review tree, plain texts compared for
// equality. Separator bytes (0x00 to 0x03, which well-formed XML cannot
// contain) keep different contents apart.
//
//   nodeSurface      shallow: name, attributes (namespace declarations
//                    included), own text and markup, the start tags of the
//                    children as written. Marks rows whose element changed.
//   reviewSignature  deep: name, attributes without namespace declarations,
//                    own text, then every child's signature and every
//                    comment or instruction in document order. Tells
//                    whether taking a side would change the result.
//
// A missing element has the key "absent". reviewSignature grows with the
// subtree, so a whole tree of rows would cost time quadratic in its depth;
// signatureDigests gives, in one walk, a digest of every element's signature
// whose equality is the equality of the signatures.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "interactive/review.h"
#include "xmltree/document.h"

namespace tarnel::interactive {

std::string nodeSurface(const xmltree::Node* element);
std::string reviewSignature(const xmltree::Node* element);

// The digest that stands for a missing element.
const SignatureDigest& absentDigest();

// signatureDigests of every element of root's tree, indexed by Node::Number
// (the vector has room for every node the owning document made).
std::vector<SignatureDigest> signatureDigests(const xmltree::Node& root);

}  // namespace tarnel::interactive
