// One parsed version of a document with its elements by node ID, for the
// writers that look up, after a merge, the elements its conflicts name
// (internal to the merge package).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "merge/identity.h"
#include "merge/identity_scope.h"
#include "xmltree/document.h"

namespace tarnel::merge {

struct ElementIndex {
  std::unique_ptr<xmltree::Document> doc;
  std::unique_ptr<Identities> ids;
  // An ID met twice maps to null, as it names no one element.
  std::unordered_map<std::string, const xmltree::Node*> byID;

  // find: the element with id; null when there is none or more than one.
  const xmltree::Node* find(const std::string& id) const;
  bool ambiguous(const std::string& id) const;
};

// IndexElements indexes doc's elements under scope.
ElementIndex IndexElements(std::unique_ptr<xmltree::Document> doc, std::shared_ptr<const IdentityScope> scope);

// IndexedVersion parses bytes and indexes them; none when they do not parse.
std::optional<ElementIndex> IndexedVersion(std::string_view bytes, std::shared_ptr<const IdentityScope> scope);

// LineOf: the number (from 1) of the line where element begins in its
// document's text.
size_t LineOf(const xmltree::Node& element);

}  // namespace tarnel::merge
