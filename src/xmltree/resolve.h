// Decoding of raw text as the tree stores it: text runs and attribute values
// have the five predefined entities and character references resolved and
// literal CR LF / CR turned into LF; CDATA content only has its line ends
// normalised. The result is a view of the raw text itself when nothing had
// to change, otherwise a view of a copy kept in the document's pool.
// Attribute values are also compared as an XML reader decodes them.
#pragma once

#include <string_view>

#include "xmltree/document.h"

namespace tarnel::xmltree {

// The raw text must be well-formed (the tokenizer accepted it); anything
// that is not a known reference is copied as it stands.
std::string_view ResolveReferences(std::string_view raw, Document& doc);

std::string_view NormalizeLineEnds(std::string_view raw, Document& doc);

// Whether two attributes hold the same value for an XML reader. The tree
// keeps a literal tab, line feed or line end in a value as it is, but a
// reader sees each as one space: a literal tab and "&#9;" differ, a literal
// tab and a space do not.
bool SameAttributeValue(const Attribute& a, const Attribute& b);

}  // namespace tarnel::xmltree
