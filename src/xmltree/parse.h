// Parse turns the bytes of an XML file into a lossless Document.
// Strict XML 1.0 with namespaces; no DTD is ever processed, so entity
// expansion attacks cannot happen: a document type declaration without
// internal subset (<!DOCTYPE TS>, or with a PUBLIC or SYSTEM identifier) is
// kept as opaque prolog text, an "instruction" part, and never fetched; one
// with an internal subset, and any other directive, is refused before
// anything in it is read. Nesting is limited to kMaxDepth elements.
// Errors are the system's own texts, for example
//   "XML at byte 12 (line 1, column 13): mismatched tag", "multiple root elements",
//   "undeclared namespace prefix \"p\"", "invalid or lossy UTF-16LE input".
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "xmltree/document.h"

namespace tarnel::xmltree {

Result<std::unique_ptr<Document>> Parse(std::string_view data);

// ParseSettings is Parse for the system's own settings files (the rules
// database, the merge policy, the preferences), whose formats have no
// document type: a declaration of one is refused as any other directive.
Result<std::unique_ptr<Document>> ParseSettings(std::string_view data);

// ParseOwned is Parse for a caller that no longer needs the bytes: a UTF-8
// file becomes the document's Source without being copied.
Result<std::unique_ptr<Document>> ParseOwned(std::string data);

// ParseBorrowed is Parse for a caller that keeps the bytes alive and
// unchanged for as long as the Document lives: a UTF-8 file is not copied,
// its Source views data. Saves a copy of each input in the merge.
Result<std::unique_ptr<Document>> ParseBorrowed(std::string_view data);

// ElementVisitor receives the elements of a document from Scan, in document
// order: Start when an element opens, with its name, attributes, Parent and
// Start offset filled in (the node and its views live only during the
// call; it has no parts; its owner is the document being read, with its
// Source and Format), and End when it closes.
class ElementVisitor {
 public:
  virtual ~ElementVisitor() = default;
  virtual void Start(const Node& element) = 0;
  virtual void End() = 0;
};

// CheckHead reads the first bytes of a longer file as Parse reads the whole
// and fails as Parse would where the fault lies in them: a file of
// gigabytes that is no XML is refused by its first bytes, before it is
// read whole. A head sound as far as it goes passes. The one difference:
// a fault of the encoding after the head would have come first in Parse.
Result<void> CheckHead(std::string_view head);

// Scan reads data exactly as Parse does, with the same errors, but keeps no
// tree: a check of a large document at a fraction of the memory. data must
// outlive the call only.
Result<void> Scan(std::string_view data, ElementVisitor& visitor);

}  // namespace tarnel::xmltree
