/*
 * Parses one version of a document, gives its elements IDs in a single top-down walk, and answers
 * lookups by ID and by line. IndexedVersion hands the parsed tree to IndexElements, which takes
 * ownership of it, fills the ID map and then collects the line feed offsets. The map's pointers
 * lead into that tree, so they hold only while the index keeps its doc. An ID met again has its
 * entry set to null, and find and ambiguous both rely on that.
 */
#include "merge/element_index.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "xmltree/parse.h"
#include "xmltree/walk.h"

namespace tarnel::merge {

const xmltree::Node* ElementIndex::find(const std::string& id) const {
  auto at = byID.find(id);
  return at == byID.end() ? nullptr : at->second;
}

// False for an ID without an entry, including one left out by wanted; this tells the two causes of
// find's null apart.
bool ElementIndex::ambiguous(const std::string& id) const {
  auto at = byID.find(id);
  return at != byID.end() && at->second == nullptr;
}

namespace {

struct ViewHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

}  // namespace

ElementIndex IndexElements(std::unique_ptr<xmltree::Document> doc, std::shared_ptr<const IdentityScope> scope,
                           const std::unordered_set<std::string>* wanted) {
  ElementIndex v{std::move(doc), std::make_unique<Identities>(std::move(scope)), {}};
  // The IDs are computed top down from the parents' IDs, as the walk meets
  // the elements, and looked up as views: no element is noted in the
  // identities, and no ID is copied but those kept.
  std::unordered_set<std::string_view, ViewHash, std::equal_to<>> lookedFor;
  if (wanted != nullptr) lookedFor.insert(wanted->begin(), wanted->end());
  struct Walked {
    int chain;
    std::array<char, 24> id;
  };
  std::vector<Walked> walked;
  walked.reserve(v.doc->NodesMade());
  LevelChains chains(*v.ids);
  xmltree::WalkPreOrder(*v.doc->Root, [&](const xmltree::Node& element, int32_t parent, int depth) {
    Walked w{chains.Of(parent >= 0 ? walked[static_cast<size_t>(parent)].chain : -1, depth, element), {}};
    std::string_view id = "root";
    if (parent >= 0) {
      const Walked& p = walked[static_cast<size_t>(parent)];
      // The root, visited first, has the ID "root".
      w.id = v.ids->ChildID(parent == 0 ? std::string_view("root") : std::string_view(p.id.data(), p.id.size()),
                            w.chain, element);
      id = std::string_view(w.id.data(), w.id.size());
    }
    // Noted even when the filter below skips the element: parent is a position in this list, so a
    // gap would give later elements the wrong parent.
    walked.push_back(w);
    if (wanted != nullptr && !lookedFor.contains(id)) return;
    auto [at, fresh] = v.byID.emplace(std::string(id), &element);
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
