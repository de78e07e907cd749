// Decoding of raw text as the tree stores it: text runs and attribute values
// have the five predefined entities and character references resolved and
// literal CR LF / CR turned into LF; CDATA content only has its line ends
// normalised. The result is a view of the raw text itself when nothing had
// to change, otherwise a view of a copy kept in the document's pool.
#pragma once

#include <string_view>

#include "xmltree/document.h"

namespace tarnel::xmltree {

// The raw text must be well-formed (the tokenizer accepted it); anything
// that is not a known reference is copied as it stands.
std::string_view ResolveReferences(std::string_view raw, Document& doc);

std::string_view NormalizeLineEnds(std::string_view raw, Document& doc);

}  // namespace tarnel::xmltree
