// One parsed version of a document with its elements by node ID, for the
// writers that look up, after a merge, the elements its conflicts name
// (internal to the merge package).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "merge/identity.h"
#include "merge/identity_scope.h"
#include "xmltree/document.h"

namespace tarnel::merge {

struct ElementIndex {
  std::unique_ptr<xmltree::Document> doc;
  std::unique_ptr<Identities> ids;
  // An ID met twice maps to null, as it names no one element.
  std::unordered_map<std::string, const xmltree::Node*> byID;
  std::vector<size_t> lineEnds;  // offsets of the text's line feeds, in order

  // find: the element with id; null when there is none or more than one.
  const xmltree::Node* find(const std::string& id) const;
  bool ambiguous(const std::string& id) const;
  // lineOf: the number (from 1) of the line where element begins.
  size_t lineOf(const xmltree::Node& element) const;
};

// IndexElements indexes doc's elements under scope; with wanted, only the
// elements whose IDs it holds.
ElementIndex IndexElements(std::unique_ptr<xmltree::Document> doc, std::shared_ptr<const IdentityScope> scope,
                           const std::unordered_set<std::string>* wanted = nullptr);

// IndexedVersion parses bytes and indexes them; none when they do not parse.
std::optional<ElementIndex> IndexedVersion(std::string_view bytes, std::shared_ptr<const IdentityScope> scope);

}  // namespace tarnel::merge
