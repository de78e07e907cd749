// Sibling indexes: the children of one parent, keyed for matching.
#include <algorithm>

#include "merge/engine.h"
#include "rules/key.h"

namespace tarnel::merge {

// Scans one side after the other, so positions ascend within a group, and a name that only one
// side has still gets a group, with empty lists for the others.
std::vector<NameGroup> groupByName(const PerSide<std::vector<Node*>>& children) {
  std::vector<NameGroup> out;
  // Most parents have few distinct names: a direct search beats hashing.
  std::unordered_map<xmltree::Name, size_t, xmltree::NameHash> many;
  auto find = [&](const xmltree::Name& name) -> NameGroup& {
    if (out.size() <= 8) {
      for (NameGroup& g : out) {
        if (g.name == name) return g;
      }
      // With eight groups the search above still runs, and a miss puts all eight into the map; the
      // ninth name joins it below, and from then on only the map is asked.
      if (out.size() == 8) {
        for (size_t i = 0; i < out.size(); i++) many.emplace(out[i].name, i);
      }
    } else if (auto it = many.find(name); it != many.end()) {
      return out[it->second];
    }
    if (out.size() >= 8) many.emplace(name, out.size());
    out.push_back(NameGroup{name, name.String(), {}});
    return out.back();
  };
  for (base::Side s : base::kSides) {
    for (size_t i = 0; i < children[s].size(); i++)
      find(children[s][i]->Name()).positions[s].push_back(static_cast<int>(i));
  }
  std::sort(out.begin(), out.end(), [](const NameGroup& a, const NameGroup& b) { return a.braced < b.braced; });
  return out;
}

base::Result<void> indexKeys(const std::vector<Node*>& elements, const rules::Rule* rule, const AddKey& add,
                             const KnownKey* known) {
  // A lone element needs no rule: it is keyed by its braced name below.
  if (rule == nullptr && elements.size() > 1) return Fail(std::string(reason::kRepeatedNeedRule));
  std::string key;
  for (Node* e : elements) {
    std::optional<std::string_view> computed;
    if (rule != nullptr && known != nullptr) computed = (*known)(*e);
    bool added;
    if (computed) {
      added = add(*computed, nullptr, e);
    } else {
      if (rule != nullptr) {
        base::Result<std::string> k = rules::Key(*rule, *e);
        if (!k) return Fail(k.error());
        key = std::move(*k);
      } else {
        key = e->Name().String();
      }
      // add may move the text out through the pointer, which also voids the view; key is assigned
      // anew before its next use.
      added = add(key, &key, e);
    }
    // The elements before the duplicate have already gone to add, so what it gathered is
    // incomplete; index drops it and returns the error alone.
    if (!added) return Fail(std::string(reason::kDuplicateKey));
  }
  return {};
}

base::Result<SiblingIndex> index(const std::vector<Node*>& elements, const rules::Rule* rule) {
  SiblingIndex out;
  base::Result<void> ok = indexKeys(elements, rule, [&out](std::string_view key, std::string* owned, Node* e) {
    std::string text = owned != nullptr ? std::move(*owned) : std::string(key);
    // emplace copies text, so it can still be moved into keys; a duplicate leaves before keys is
    // touched, which keeps map and list in step.
    if (!out.byKey.emplace(text, e).second) return false;
    out.keys.push_back(std::move(text));
    return true;
  });
  if (!ok) return Fail(ok.error());
  return out;
}

}  // namespace tarnel::merge
