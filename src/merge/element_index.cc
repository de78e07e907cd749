#include "merge/element_index.h"

#include <algorithm>

#include "xmltree/parse.h"
#include "xmltree/walk.h"

namespace tarnel::merge {

const xmltree::Node* ElementIndex::find(const std::string& id) const {
  auto at = byID.find(id);
  return at == byID.end() ? nullptr : at->second;
}

bool ElementIndex::ambiguous(const std::string& id) const {
  auto at = byID.find(id);
  return at != byID.end() && at->second == nullptr;
}

ElementIndex IndexElements(std::unique_ptr<xmltree::Document> doc, std::shared_ptr<const IdentityScope> scope) {
  ElementIndex v{std::move(doc), std::make_unique<Identities>(std::move(scope)), {}};
  xmltree::WalkPreOrder(*v.doc->Root, [&](const xmltree::Node& element, int32_t, int) {
    auto [at, fresh] = v.byID.emplace(std::string(v.ids->ID(element)), &element);
    if (!fresh) at->second = nullptr;
  });
  return v;
}

std::optional<ElementIndex> IndexedVersion(std::string_view bytes, std::shared_ptr<const IdentityScope> scope) {
  auto parsed = xmltree::Parse(bytes);
  if (!parsed) return std::nullopt;
  return IndexElements(std::move(*parsed), std::move(scope));
}

size_t LineOf(const xmltree::Node& element) {
  const std::string_view before = element.owner->Source.substr(0, element.Start);
  return 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
}

}  // namespace tarnel::merge
