// Sibling indexes: the children of one parent, keyed for matching.
#include <algorithm>

#include "merge/engine.h"
#include "rules/effective.h"

namespace tarnel::merge {

size_t NameHash::operator()(const xmltree::Name& n) const {
  const size_t h = std::hash<std::string_view>{}(n.URI);
  return h ^ (std::hash<std::string_view>{}(n.Local) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

Groups groups(const Node& parent) {
  Groups out;
  for (const xmltree::Part& p : parent.Parts) {
    if (p.Kind == xmltree::PartKind::Element) out[p.Element->Name].push_back(p.Element);
  }
  return out;
}

std::vector<xmltree::Name> names(const std::vector<const Groups*>& maps) {
  std::vector<std::pair<std::string, xmltree::Name>> all;
  std::unordered_set<xmltree::Name, NameHash> seen;
  for (const Groups* m : maps) {
    for (const auto& [name, elements] : *m) {
      if (seen.insert(name).second) all.emplace_back(name.String(), name);
    }
  }
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<xmltree::Name> out;
  out.reserve(all.size());
  for (auto& [text, name] : all) out.push_back(name);
  return out;
}

base::Result<SiblingIndex> index(const std::vector<Node*>& elements, const rules::Rule* rule, const KeyFunction& keyOf) {
  SiblingIndex out;
  if (rule == nullptr && elements.size() > 1) return Fail(std::string(reason::kRepeatedNeedRule));
  for (Node* e : elements) {
    std::string key;
    if (rule != nullptr) {
      base::Result<std::string> k = keyOf ? keyOf(*rule, *e) : rules::Key(*rule, *e);
      if (!k) return Fail(k.error());
      key = std::move(*k);
    } else {
      key = e->Name.String();
    }
    if (out.byKey.contains(key)) return Fail(std::string(reason::kDuplicateKey));
    out.byKey.emplace(key, e);
    out.keys.push_back(std::move(key));
  }
  return out;
}

}  // namespace tarnel::merge
