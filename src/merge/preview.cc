// The preview of a merge that ended with conflicts: the partial result in
// which every conflicting place shows its base version. Conflicting elements
// are replaced by their base counterparts, conflicting elements that only a
// side has are left out, and conflicting base elements that the partial
// result lost are put back before their next surviving base sibling.
#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "base/parallel.h"
#include "merge/engine.h"
#include "merge/reads_back.h"
#include "xmltree/parse.h"

namespace tarnel::merge {

namespace {

struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// One element of a tree as the preview walked it: its ID and its parent's
// record (-1 for the root).
struct Record {
  Node* node;
  int32_t parent;
  int32_t chain;  // of names (Identities::Chain)
  std::array<char, 24> id;
  std::string_view ID() const { return std::string_view(id.data(), id.size()); }
};

// Reach tells which elements' children a preview's walk must see: those
// of the elements on the way to a conflicting place, and, below a place
// whose conflict names other elements (a move), all of them, since those
// may stand anywhere below it. The place itself stands in the preview as
// in base, and the rest of a tree as it is: neither is walked.
class Reach {
 public:
  Reach(const std::vector<Conflict>& conflicts, bool everything) : everything_(everything) {
    for (const Conflict& c : conflicts) {
      // A path holds a slash inside a namespace name too: a cut there is
      // no element's path, and is never looked up.
      for (size_t cut = c.Path.find('/', 1); cut != std::string::npos; cut = c.Path.find('/', cut + 1)) {
        onTheWay_.emplace(c.Path.substr(0, cut));
      }
      if (!c.RelatedIDs.empty()) below_.insert(c.Path);
      if (c.Path.empty() || c.Path == "/") everything_ = true;
    }
  }

  // opens: the children of an element with this path are walked; under,
  // for its parent, says whether everything below the parent is.
  struct Opening {
    bool children = false, everythingBelow = false;
  };
  Opening opens(const std::string& path, bool under) const {
    if (everything_ || under) return {true, true};
    const bool below = below_.contains(path);
    return {below || onTheWay_.contains(path), below};
  }

 private:
  bool everything_;
  std::unordered_set<std::string> onTheWay_, below_;
};

// walkTree lists the elements of the tree under root that reach lets it
// see, in document order, with their IDs, computed top down from the
// parents' IDs. The root's ID is "root"; its record keeps an empty ID, and
// IDOf answers for it.
std::vector<Record> walkTree(Identities& ids, Node& root, const Reach& reach) {
  std::vector<Record> out;
  if (root.owner() != nullptr) out.reserve(root.owner()->NodesMade());  // no copies while it grows
  LevelChains chains(ids);
  // What the walk does below each element it listed, by record; the
  // decision is the same for every element of a chain.
  std::vector<Reach::Opening> openings;
  std::unordered_map<int, Reach::Opening> byChain;
  std::vector<std::pair<Node*, int32_t>> stack{{&root, -1}};
  std::vector<int> depths{0};
  while (!stack.empty()) {
    const auto [e, parent] = stack.back();
    stack.pop_back();
    const int depth = depths.back();
    depths.pop_back();
    Record r{e, parent, -1, {}};
    if (parent < 0) {
      r.chain = chains.Of(-1, depth, *e);
    } else {
      const Record& p = out[static_cast<size_t>(parent)];
      r.chain = chains.Of(p.chain, depth, *e);
      r.id = ids.ChildID(p.parent < 0 ? std::string_view("root") : p.ID(), r.chain, *e);
    }
    // Whether everything below the parent is walked depends on the paths
    // of the ancestors, and so on the chain too.
    auto [known, added] = byChain.try_emplace(r.chain);
    if (added) {
      const bool under = parent >= 0 && openings[static_cast<size_t>(parent)].everythingBelow;
      known->second = reach.opens(ids.ChainPath(r.chain), under);
    }
    const Reach::Opening opening = known->second;
    out.push_back(r);
    openings.push_back(opening);
    if (!opening.children) continue;
    const auto self = static_cast<int32_t>(out.size() - 1);
    // Stacked last to first, so that the first child comes off first.
    for (auto q = e->Parts.rbegin(); q != e->Parts.rend(); ++q) {
      if (q->Kind != xmltree::PartKind::Element) continue;
      stack.emplace_back(q->Element(), self);
      depths.push_back(depth + 1);
    }
  }
  return out;
}

std::string_view IDOf(const std::vector<Record>& records, size_t i) {
  return records[i].parent < 0 ? std::string_view("root") : records[i].ID();
}

// IDIndex finds the records of a walked tree by ID: the last record with
// an ID, or the first. It lists the record numbers in the order of their
// IDs, equal IDs in document order: 4 bytes a record, where a hash map took
// ten times that, for the few lookups the preview makes.
class IDIndex {
 public:
  IDIndex() = default;
  IDIndex(const std::vector<Record>& records, bool lastWins) : lastWins_(lastWins) {
    order_.resize(records.size());
    for (uint32_t i = 0; i < order_.size(); i++) order_[i] = i;
    std::stable_sort(order_.begin(), order_.end(),
                     [&records](uint32_t a, uint32_t b) { return IDOf(records, a) < IDOf(records, b); });
  }

  std::optional<size_t> find(const std::vector<Record>& records, std::string_view id) const {
    auto [first, end] = std::equal_range(order_.begin(), order_.end(), id, Less{records});
    if (first == end) return std::nullopt;
    return lastWins_ ? *(end - 1) : *first;
  }

 private:
  struct Less {
    const std::vector<Record>& records;
    bool operator()(uint32_t r, std::string_view id) const { return IDOf(records, r) < id; }
    bool operator()(std::string_view id, uint32_t r) const { return id < IDOf(records, r); }
  };
  std::vector<uint32_t> order_;
  bool lastWins_ = false;
};

// A walked tree and its index.
struct Indexed {
  std::vector<Record> records;
  IDIndex byID;
};

Indexed walkAndIndex(Identities& ids, Node& root, const Reach& reach, bool lastWins) {
  Indexed out;
  out.records = walkTree(ids, root, reach);
  out.byID = IDIndex(out.records, lastWins);
  return out;
}

// walkBoth walks and indexes the two trees side by side, the base tree with
// identities of its own (they give the same IDs).
std::pair<Indexed, Indexed> walkBoth(Identities& ids, xmltree::Document& base, xmltree::Document& partial,
                                     const Reach& reach) {
  Indexed b, p;
  base::SideBySide(base.Source.size() + partial.Source.size(),
                   {[&] { p = walkAndIndex(ids, *partial.Root, reach, false); },
                    [&] {
                      Identities own = ids.Twin();
                      b = walkAndIndex(own, *base.Root, reach, true);
                    }});
  return {std::move(b), std::move(p)};
}

class Previewer {
 public:
  Previewer(Identities& ids, const std::vector<Conflict>& conflicts, xmltree::Document& base,
            xmltree::Document& partial, PreviewWalk walk) {
    auto [b, p] = walkBoth(ids, base, partial, Reach(conflicts, walk == PreviewWalk::Everything));
    base_ = std::move(b.records);
    baseIndex_ = std::move(b.byID);
    partial_ = std::move(p.records);
    partialIndex_ = std::move(p.byID);
    for (const Conflict& c : conflicts) {
      if (c.RelatedIDs.empty()) {
        markUnresolved(c.TargetID);
      } else {
        for (const std::string& id : c.RelatedIDs) markUnresolved(id);
      }
    }
    markChanging();
  }

  // build gives the element that stands for the partial result's element
  // of record i in the preview, or null. Only the elements on the way to a
  // conflicting place can change; the others are returned as they are.
  Node* build(size_t i) {
    Node* n = partial_[i].node;
    const std::string_view id = IDOf(partial_, i);
    if (unresolved_.contains(id)) {
      const std::optional<size_t> b = baseIndex_.find(base_, id);
      return b ? base_[*b].node : nullptr;
    }
    if (!changing_.contains(id)) return n;
    const std::vector<size_t>& kids = partialKids_[i];
    std::vector<xmltree::Part> parts;
    std::vector<std::string_view> partIDs;  // of the element parts, in order
    parts.reserve(n->Parts.size());
    std::unordered_set<std::string_view> present;
    present.reserve(kids.size());
    bool changed = false;
    size_t kid = 0;
    for (const xmltree::Part& p : n->Parts) {
      if (p.Kind != xmltree::PartKind::Element) {
        parts.push_back(p);
        continue;
      }
      const size_t k = kids[kid++];
      const std::string_view childID = IDOf(partial_, k);
      present.insert(childID);
      Node* rebuilt = build(k);
      if (rebuilt == nullptr) {
        changed = true;
        continue;
      }
      changed = changed || rebuilt != p.Element();
      parts.push_back(xmltree::Part::Of(rebuilt));
      partIDs.push_back(childID);
    }
    if (const std::optional<size_t> b = baseIndex_.find(base_, id)) {
      changed = putBack(*b, present, parts, partIDs) || changed;
    }
    if (changed) n->SetParts(parts);
    return n;
  }

 private:
  // markUnresolved adds id and the base ancestors that the partial result lacks.
  void markUnresolved(const std::string& id) {
    unresolved_.emplace(id);
    const std::optional<size_t> b = baseIndex_.find(base_, id);
    if (!b) return;
    for (int32_t p = base_[*b].parent; p >= 0; p = base_[static_cast<size_t>(p)].parent) {
      const std::string_view pid = IDOf(base_, static_cast<size_t>(p));
      if (partialIndex_.find(partial_, pid)) break;
      unresolved_.emplace(pid);
    }
  }

  // markChanging notes the IDs of the partial result's elements whose
  // content the preview may change: the parents of unresolved elements, the
  // elements whose base counterpart has an unresolved child (which may be
  // put back), and all their ancestors.
  void markChanging() {
    std::unordered_set<std::string_view> parents;
    for (const std::vector<Record>* tree : {&base_, &partial_}) {
      for (const Record& r : *tree) {
        if (r.parent >= 0 && unresolved_.contains(r.ID())) parents.insert(IDOf(*tree, static_cast<size_t>(r.parent)));
      }
    }
    for (size_t i = 0; i < partial_.size(); i++) {
      if (!parents.contains(IDOf(partial_, i))) continue;
      for (int32_t p = static_cast<int32_t>(i); p >= 0; p = partial_[static_cast<size_t>(p)].parent) {
        if (!changing_.insert(IDOf(partial_, static_cast<size_t>(p))).second) break;
      }
    }
    // The child records of the elements build and putBack will look into.
    std::unordered_set<size_t> counterparts;
    for (std::string_view id : changing_) {
      if (const std::optional<size_t> b = baseIndex_.find(base_, id)) counterparts.insert(*b);
    }
    for (size_t k = 0; k < partial_.size(); k++) {
      const int32_t p = partial_[k].parent;
      if (p >= 0 && changing_.contains(IDOf(partial_, static_cast<size_t>(p))))
        partialKids_[static_cast<size_t>(p)].push_back(k);
    }
    for (size_t k = 0; k < base_.size(); k++) {
      const int32_t p = base_[k].parent;
      if (p >= 0 && counterparts.contains(static_cast<size_t>(p))) baseKids_[static_cast<size_t>(p)].push_back(k);
    }
  }

  // putBack inserts the unresolved children of base record b that parts
  // lacks, each before the part of its first following base sibling that
  // the list holds, or at the end. partIDs holds the IDs of the element
  // parts, in order, and is kept in step.
  bool putBack(size_t b, const std::unordered_set<std::string_view>& present, std::vector<xmltree::Part>& parts,
               std::vector<std::string_view>& partIDs) {
    std::vector<Node*> kids;
    std::vector<std::string_view> kidIDs;
    bool any = false;
    for (size_t k : baseKids_[b]) {
      kids.push_back(base_[k].node);
      kidIDs.push_back(IDOf(base_, k));
      if (!present.contains(kidIDs.back()) && unresolved_.contains(kidIDs.back())) any = true;
    }
    if (!any) return false;
    std::unordered_set<std::string_view> distinct(kidIDs.begin(), kidIDs.end());
    if (distinct.size() != kidIDs.size()) {
      putBackOneByOne(kids, kidIDs, present, parts, partIDs);
      return true;
    }
    // With distinct IDs among b's children, a put-back element is never the
    // anchor of another, so every anchor is a part of the list as built.
    std::unordered_map<std::string_view, size_t> firstPart;
    for (size_t i = 0, e = 0; i < parts.size(); i++) {
      if (parts[i].Kind == xmltree::PartKind::Element) firstPart.try_emplace(partIDs[e++], i);
    }
    const size_t end = parts.size();
    std::vector<std::vector<size_t>> before(parts.size() + 1);
    size_t anchor = end;
    std::vector<size_t> anchors(kids.size());
    for (size_t i = kids.size(); i-- > 0;) {
      anchors[i] = anchor;
      if (auto f = firstPart.find(kidIDs[i]); f != firstPart.end()) anchor = f->second;
    }
    for (size_t i = 0; i < kids.size(); i++) {
      if (!present.contains(kidIDs[i]) && unresolved_.contains(kidIDs[i])) before[anchors[i]].push_back(i);
    }
    std::vector<xmltree::Part> out;
    std::vector<std::string_view> outIDs;
    out.reserve(parts.size() + kids.size());
    for (size_t i = 0, e = 0; i <= parts.size(); i++) {
      for (size_t k : before[i]) {
        out.push_back(elementPart(kids[k]));
        outIDs.push_back(kidIDs[k]);
      }
      if (i < parts.size()) {
        out.push_back(parts[i]);
        if (parts[i].Kind == xmltree::PartKind::Element) outIDs.push_back(partIDs[e++]);
      }
    }
    parts = std::move(out);
    partIDs = std::move(outIDs);
    return true;
  }

  // The same placement, one element at a time, for children that share IDs.
  void putBackOneByOne(const std::vector<Node*>& kids, const std::vector<std::string_view>& kidIDs,
                       const std::unordered_set<std::string_view>& present, std::vector<xmltree::Part>& parts,
                       std::vector<std::string_view>& partIDs) {
    for (size_t i = 0; i < kids.size(); i++) {
      if (present.contains(kidIDs[i]) || !unresolved_.contains(kidIDs[i])) continue;
      // Element part number e sits at parts[at[e]].
      std::vector<size_t> at;
      std::unordered_map<std::string_view, size_t> firstPart;
      for (size_t j = 0; j < parts.size(); j++) {
        if (parts[j].Kind != xmltree::PartKind::Element) continue;
        firstPart.try_emplace(partIDs[at.size()], j);
        at.push_back(j);
      }
      size_t where = parts.size();
      for (size_t j = i + 1; j < kids.size(); j++) {
        if (auto f = firstPart.find(kidIDs[j]); f != firstPart.end()) {
          where = f->second;
          break;
        }
      }
      // The new element's place among the element parts.
      const size_t e = static_cast<size_t>(std::lower_bound(at.begin(), at.end(), where) - at.begin());
      parts.insert(parts.begin() + static_cast<std::ptrdiff_t>(where), elementPart(kids[i]));
      partIDs.insert(partIDs.begin() + static_cast<std::ptrdiff_t>(e), kidIDs[i]);
    }
  }

  static xmltree::Part elementPart(Node* n) { return xmltree::Part::Of(n); }

  std::vector<Record> base_, partial_;
  IDIndex baseIndex_;     // last record with the ID
  IDIndex partialIndex_;  // first record with the ID
  std::unordered_set<std::string, StringHash, std::equal_to<>> unresolved_;
  std::unordered_set<std::string_view> changing_;
  std::unordered_map<size_t, std::vector<size_t>> partialKids_, baseKids_;  // child records, in order
};

}  // namespace

namespace {

// writePreview makes root the root of partial and writes it; when that
// cannot be written or read back with the same names, base is written
// instead. The preview is made of pieces of the three inputs, so the tree
// mostly shows that it reads back, and the text is read again only when
// it does not.
std::string writePreview(xmltree::Document& base, xmltree::Document& partial, const xmltree::Document& remote,
                         Node* root) {
  for (xmltree::Part& p : partial.Parts) {
    if (p.Kind == xmltree::PartKind::Element) p = xmltree::Part::Of(root);
  }
  partial.Root = root;
  base::Result<std::string> bytes = partial.Bytes();
  if (bytes) {
    if (ReadsBack(partial, {&remote, &base})) return std::move(*bytes);
    base::Result<bool> same = sameExpandedNamesAs(*root, *bytes);
    if (same && *same) return std::move(*bytes);
  }
  base::Result<std::string> fallback = base.Bytes();
  return fallback ? std::move(*fallback) : std::string();
}

}  // namespace

std::string engine::previewBaseConflicts(xmltree::Document& base, xmltree::Document& partial,
                                         const xmltree::Document& remote, PreviewWalk walk) {
  auto previewer = std::make_unique<Previewer>(ids, conflicts, base, partial, walk);
  Node* root = previewer->build(0);
  // Its indexes hold an entry per element: they are let go side by side
  // with writing the preview and reading it back.
  std::string out;
  base::SideBySide(base.Source.size() + partial.Source.size(),
                   {[&] { out = writePreview(base, partial, remote, root); }, [&] { previewer.reset(); }});
  return out;
}

}  // namespace tarnel::merge
