// The preview of a merge that ended with conflicts: the partial result in
// which every conflicting place shows its base version. Conflicting elements
// are replaced by their base counterparts, conflicting elements that only a
// side has are left out, and conflicting base elements that the partial
// result lost are put back before their next surviving base sibling.
#include <unordered_map>
#include <unordered_set>

#include "merge/engine.h"
#include "xmltree/parse.h"

namespace tarnel::merge {

namespace {

struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

class Previewer {
 public:
  Previewer(Identities& ids, const std::vector<Conflict>& conflicts, const xmltree::Document& base,
            const xmltree::Document& partial)
      : ids_(ids) {
    forEach(*base.Root, [this](Node& n) { baseIndex_[ids_.ID(n)] = &n; });
    forEach(*partial.Root, [this](Node& n) { partialIDs_.insert(ids_.ID(n)); });
    for (const Conflict& c : conflicts) {
      if (c.RelatedIDs.empty()) {
        markUnresolved(c.TargetID);
      } else {
        for (const std::string& id : c.RelatedIDs) markUnresolved(id);
      }
    }
  }

  // build gives the element that stands for n in the preview, or null.
  Node* build(Node* n) {
    const std::string_view id = ids_.ID(*n);
    if (unresolved_.contains(id)) {
      auto b = baseIndex_.find(id);
      return b == baseIndex_.end() ? nullptr : b->second;
    }
    std::vector<xmltree::Part> parts;
    parts.reserve(n->Parts.size());
    std::unordered_set<std::string_view> present;
    bool changed = false;
    for (const xmltree::Part& p : n->Parts) {
      if (p.Kind != xmltree::PartKind::Element) {
        parts.push_back(p);
        continue;
      }
      present.insert(ids_.ID(*p.Element));
      Node* rebuilt = build(p.Element);
      if (rebuilt == nullptr) {
        changed = true;
        continue;
      }
      changed = changed || rebuilt != p.Element;
      xmltree::Part q = p;
      q.Element = rebuilt;
      parts.push_back(q);
    }
    if (auto b = baseIndex_.find(id); b != baseIndex_.end()) {
      changed = putBack(*b->second, present, parts) || changed;
    }
    if (changed) n->SetParts(std::move(parts));
    return n;
  }

 private:
  template <class F>
  static void forEach(Node& root, F f) {
    std::vector<Node*> stack{&root};
    while (!stack.empty()) {
      Node* n = stack.back();
      stack.pop_back();
      f(*n);
      for (auto p = n->Parts.rbegin(); p != n->Parts.rend(); ++p) {
        if (p->Kind == xmltree::PartKind::Element) stack.push_back(p->Element);
      }
    }
  }

  // markUnresolved adds id and the base ancestors that the partial result lacks.
  void markUnresolved(const std::string& id) {
    unresolved_.emplace(id);
    auto b = baseIndex_.find(id);
    if (b == baseIndex_.end()) return;
    for (const Node* p = b->second->Parent; p != nullptr; p = p->Parent) {
      const std::string_view pid = ids_.ID(*p);
      if (partialIDs_.contains(pid)) break;
      unresolved_.emplace(pid);
    }
  }

  // putBack inserts the unresolved children of base element b that parts
  // lacks, each before the part of its first following base sibling that
  // the list holds, or at the end.
  bool putBack(const Node& b, const std::unordered_set<std::string_view>& present, std::vector<xmltree::Part>& parts) {
    std::vector<Node*> kids;
    std::vector<std::string_view> kidIDs;
    bool any = false;
    for (const xmltree::Part& p : b.Parts) {
      if (p.Kind != xmltree::PartKind::Element) continue;
      kids.push_back(p.Element);
      kidIDs.push_back(ids_.ID(*p.Element));
      if (!present.contains(kidIDs.back()) && unresolved_.contains(kidIDs.back())) any = true;
    }
    if (!any) return false;
    std::unordered_set<std::string_view> distinct(kidIDs.begin(), kidIDs.end());
    if (distinct.size() != kidIDs.size()) {
      putBackOneByOne(kids, kidIDs, present, parts);
      return true;
    }
    // With distinct IDs among b's children, a put-back element is never the
    // anchor of another, so every anchor is a part of the list as built.
    std::unordered_map<std::string_view, size_t> firstPart;
    for (size_t i = 0; i < parts.size(); i++) {
      if (parts[i].Kind == xmltree::PartKind::Element) firstPart.try_emplace(ids_.ID(*parts[i].Element), i);
    }
    const size_t end = parts.size();
    std::vector<std::vector<Node*>> before(parts.size() + 1);
    size_t anchor = end;
    std::vector<size_t> anchors(kids.size());
    for (size_t i = kids.size(); i-- > 0;) {
      anchors[i] = anchor;
      if (auto f = firstPart.find(kidIDs[i]); f != firstPart.end()) anchor = f->second;
    }
    for (size_t i = 0; i < kids.size(); i++) {
      if (!present.contains(kidIDs[i]) && unresolved_.contains(kidIDs[i])) before[anchors[i]].push_back(kids[i]);
    }
    std::vector<xmltree::Part> out;
    out.reserve(parts.size() + kids.size());
    for (size_t i = 0; i <= parts.size(); i++) {
      for (Node* k : before[i]) out.push_back(elementPart(k));
      if (i < parts.size()) out.push_back(parts[i]);
    }
    parts = std::move(out);
    return true;
  }

  // The same placement, one element at a time, for children that share IDs.
  void putBackOneByOne(const std::vector<Node*>& kids, const std::vector<std::string_view>& kidIDs,
                       const std::unordered_set<std::string_view>& present, std::vector<xmltree::Part>& parts) {
    for (size_t i = 0; i < kids.size(); i++) {
      if (present.contains(kidIDs[i]) || !unresolved_.contains(kidIDs[i])) continue;
      std::unordered_map<std::string_view, size_t> firstPart;
      for (size_t j = 0; j < parts.size(); j++) {
        if (parts[j].Kind == xmltree::PartKind::Element) firstPart.try_emplace(ids_.ID(*parts[j].Element), j);
      }
      size_t at = parts.size();
      for (size_t j = i + 1; j < kids.size(); j++) {
        if (auto f = firstPart.find(kidIDs[j]); f != firstPart.end()) {
          at = f->second;
          break;
        }
      }
      parts.insert(parts.begin() + static_cast<std::ptrdiff_t>(at), elementPart(kids[i]));
    }
  }

  static xmltree::Part elementPart(Node* n) {
    xmltree::Part p;
    p.Kind = xmltree::PartKind::Element;
    p.Element = n;
    return p;
  }

  Identities& ids_;
  std::unordered_map<std::string_view, Node*> baseIndex_;
  std::unordered_set<std::string_view> partialIDs_;
  std::unordered_set<std::string, StringHash, std::equal_to<>> unresolved_;
};

}  // namespace

std::string engine::previewBaseConflicts(xmltree::Document& base, xmltree::Document& partial) {
  Node* root = nullptr;
  {
    Previewer previewer(ids, conflicts, base, partial);
    root = previewer.build(partial.Root);
  }
  for (xmltree::Part& p : partial.Parts) {
    if (p.Kind == xmltree::PartKind::Element) p.Element = root;
  }
  partial.Root = root;
  base::Result<std::string> bytes = partial.Bytes();
  if (bytes) {
    base::Result<bool> same = sameExpandedNamesAs(*root, *bytes);
    if (same && *same) return std::move(*bytes);
  }
  base::Result<std::string> fallback = base.Bytes();
  return fallback ? std::move(*fallback) : std::string();
}

}  // namespace tarnel::merge
