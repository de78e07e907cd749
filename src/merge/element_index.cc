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

ElementIndex IndexElements(std::unique_ptr<xmltree::Document> doc, std::shared_ptr<const IdentityScope> scope,
                           const std::unordered_set<std::string>* wanted) {
  ElementIndex v{std::move(doc), std::make_unique<Identities>(std::move(scope)), {}};
  xmltree::WalkPreOrder(*v.doc->Root, [&](const xmltree::Node& element, int32_t, int) {
    std::string id(v.ids->ID(element));
    if (wanted != nullptr && !wanted->contains(id)) return;
    auto [at, fresh] = v.byID.emplace(std::move(id), &element);
    if (!fresh) at->second = nullptr;
  });
  const std::string_view text = v.doc->Source;
  for (size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1))
    v.lineEnds.push_back(at);
  return v;
}

std::optional<ElementIndex> IndexedVersion(std::string_view bytes, std::shared_ptr<const IdentityScope> scope) {
  auto parsed = xmltree::Parse(bytes);
  if (!parsed) return std::nullopt;
  return IndexElements(std::move(*parsed), std::move(scope));
}

size_t ElementIndex::lineOf(const xmltree::Node& element) const {
  return 1 + static_cast<size_t>(std::lower_bound(lineEnds.begin(), lineEnds.end(), element.Start) - lineEnds.begin());
}

}  // namespace tarnel::merge
