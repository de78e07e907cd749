// The merge of a child list: children are matched by key across the three
// versions, additions and deletions of either side are applied, matched
// children are merged recursively, the order is decided, and the local
// parent's parts are rebuilt so that each child keeps the whitespace that
// stood before it on the side it came from.
#include <algorithm>
#include <deque>
#include <memory>
#include <optional>

#include "merge/content_match.h"
#include "merge/engine.h"

namespace tarnel::merge {

namespace {

using base::Side;

// The order of keys as a linked list over key numbers: insertions next to a
// placed key cost O(1), which is all that placing additions needs.
class KeyOrder {
 public:
  explicit KeyOrder(size_t keys)
      : next_(keys + 1, -1), prev_(keys + 1, -1), in_(keys, false), sentinel_(static_cast<int>(keys)) {
    next_[sentinel_] = prev_[sentinel_] = sentinel_;
  }
  bool holds(int k) const { return in_[k]; }
  void append(int k) { insertBefore(sentinel_, k); }
  void insertAfter(int at, int k) { insertBefore(next_[at], k); }
  void insertBefore(int at, int k) {
    const int p = prev_[at];
    next_[p] = k;
    prev_[k] = p;
    next_[k] = at;
    prev_[at] = k;
    in_[k] = true;
  }
  std::vector<int> list() const {
    std::vector<int> out;
    for (int k = next_[sentinel_]; k != sentinel_; k = next_[k]) out.push_back(k);
    return out;
  }

  // insertMissing: every key of incoming that is not placed goes directly
  // after its predecessor in incoming (which is placed by then), or, for the
  // first key, before the first key of incoming that was already placed, or
  // at the end. With places, it goes after the placed keys that directly
  // follow its predecessor and were inserted at the same place as it was,
  // or at an earlier one.
  struct Places {
    const std::vector<int>& incoming;  // per key: where incoming's side inserted it, or -1
    const std::vector<int>& placed;    // likewise for the keys placed before
  };
  void insertMissing(const std::vector<int>& incoming, const Places* places = nullptr) {
    for (size_t i = 0; i < incoming.size(); i++) {
      const int k = incoming[i];
      if (holds(k)) continue;
      if (i > 0) {
        int at = incoming[i - 1];
        auto yields = [&](int next) {
          return places != nullptr && places->placed[next] >= 0 && places->placed[next] <= places->incoming[k];
        };
        while (next_[at] != sentinel_ && yields(next_[at])) at = next_[at];
        insertAfter(at, k);
        continue;
      }
      int at = sentinel_;
      for (size_t j = 1; j < incoming.size(); j++) {
        if (holds(incoming[j])) {
          at = incoming[j];
          break;
        }
      }
      insertBefore(at, k);
    }
  }

 private:
  std::vector<int> next_, prev_;
  std::vector<bool> in_;
  int sentinel_;
};

struct Range {
  size_t from = 0, to = 0;  // [from, to) in a parent's Parts
};

}  // namespace

// Working data of one child-list merge, on the heap.
struct ChildMerge {
  PerSide<std::vector<Node*>> kids;  // each side's children in document order
  PerSide<std::vector<int>> keyAt;   // the key number of each of them
  // Key texts made here (reserved, so views stay valid); keys the move
  // checks made are viewed where they are.
  std::vector<std::string> texts;
  std::unordered_map<std::string_view, int> keyIDs;
  std::vector<std::string_view> keyTexts;  // per key number
  PerSide<std::vector<Node*>> side;        // per key number, the side's child or null
  std::vector<Node*> final;                // per key number, the child of the result
  // Relaxed only: the parents, the parts before each side's children (by
  // key number) and after its last one.
  PerSide<const Node*> parents{};
  PerSide<std::vector<Range>> before;
  PerSide<Range> trailing;

  // intern numbers key, taking over *owned (which holds it) when it is new;
  // a null owned means key lasts longer than this merge.
  int intern(std::string_view key, std::string* owned) {
    auto found = keyIDs.find(key);
    if (found != keyIDs.end()) return found->second;
    if (owned != nullptr) {
      texts.push_back(std::move(*owned));
      key = texts.back();
    }
    const int k = static_cast<int>(final.size());
    keyIDs.emplace(key, k);
    keyTexts.push_back(key);
    for (auto& s : side.values) s.push_back(nullptr);
    final.push_back(nullptr);
    return k;
  }
  size_t keys() const { return final.size(); }

  // forget drops the keys numbered from mark on and the texts from
  // textMark on, and group g's children's key numbers: a group keyed in
  // part, to be keyed otherwise.
  void forget(size_t mark, size_t textMark, const NameGroup& g) {
    for (size_t k = mark; k < keyTexts.size(); k++) keyIDs.erase(keyTexts[k]);
    keyTexts.resize(mark);
    final.resize(mark);
    for (auto& s : side.values) s.resize(mark);
    texts.resize(textMark);
    for (Side s : base::kSides) {
      for (int pos : g.positions[s]) keyAt[s][static_cast<size_t>(pos)] = -1;
    }
  }

  // The keys of a side's children that are in the result, in its order.
  std::vector<int> kept(Side s) const {
    std::vector<int> out;
    for (int k : keyAt[s]) {
      if (final[k] != nullptr) out.push_back(k);
    }
    return out;
  }
};

namespace {

std::vector<Node*> childElements(const Node& parent) {
  std::vector<Node*> out;
  for (const xmltree::Part& p : parent.Parts) {
    if (p.Kind == xmltree::PartKind::Element) out.push_back(p.Element());
  }
  return out;
}

// precedingParts maps each child's key to the parts before it, and gives
// the range after the last child.
Range precedingParts(const Node& parent, const std::vector<int>& keyAt, size_t keys, std::vector<Range>& out) {
  out.assign(keys, Range{});
  size_t runStart = 0, child = 0;
  for (size_t j = 0; j < parent.Parts.size(); j++) {
    if (parent.Parts[j].Kind != xmltree::PartKind::Element) continue;
    out[keyAt[child++]] = Range{runStart, j};
    runStart = j + 1;
  }
  return Range{runStart, parent.Parts.size()};
}

// The parts of a range as written.
std::string rawOf(const Node& parent, Range range) {
  std::string out;
  for (size_t j = range.from; j < range.to; j++) out += parent.Parts[j].Raw();
  return out;
}

// markupIn: the range holds a comment or a processing instruction (in a
// child list, everything else between children is whitespace).
bool markupIn(const Node& parent, Range range) {
  for (size_t j = range.from; j < range.to; j++) {
    const xmltree::PartKind kind = parent.Parts[j].Kind;
    if (kind == xmltree::PartKind::Comment || kind == xmltree::PartKind::Instruction) return true;
  }
  return false;
}

// pickAttachment decides what stands before a child (or after the last one)
// three ways, like an element's own text. Whitespace alone is layout: where
// only remote changed it, remote's is taken, as remote wrote it; where both
// did, local's stands.
Pick pickAttachment(const Node& b, Range br, const Node& l, Range lr, const Node& r, Range rr) {
  const Pick chosen = pick(rawOf(b, br), rawOf(l, lr), rawOf(r, rr));
  if (!markupIn(b, br) && !markupIn(l, lr) && !markupIn(r, rr) && chosen == Pick::Differ) return Pick::Local;
  return chosen;
}

// attachmentChanged: side s changed what stands before base child k once a
// comment or instruction is involved (relaxed only).
bool attachmentChanged(const ChildMerge& w, int k, Side s) {
  if (w.before[s].empty()) return false;
  const Node& b = *w.parents[Side::Base];
  const Node& p = *w.parents[s];
  const Range br = w.before[Side::Base][k], sr = w.before[s][k];
  return (markupIn(b, br) || markupIn(p, sr)) && rawOf(b, br) != rawOf(p, sr);
}

// carriedMarkup marks the places (a base child's key, or keys() for the
// end) where side s put a comment or instruction before a child it added
// in front of that place, unless the other side has the same child with
// the same parts before it. Such markup may be base's, moved off the place.
std::vector<bool> carriedMarkup(const ChildMerge& w, Side s, Side other) {
  std::vector<bool> out(w.keys() + 1, false);
  size_t place = w.keys();
  const Node& p = *w.parents[s];
  for (size_t i = w.keyAt[s].size(); i-- > 0;) {
    const int k = w.keyAt[s][i];
    if (w.side[Side::Base][k] != nullptr) {
      place = static_cast<size_t>(k);
      continue;
    }
    if (!markupIn(p, w.before[s][k])) continue;
    const bool shared =
        w.side[other][k] != nullptr && rawOf(p, w.before[s][k]) == rawOf(*w.parents[other], w.before[other][k]);
    if (!shared) out[place] = true;
  }
  return out;
}

// movedOffBothSides: base had a comment or instruction at a place that both
// sides replaced by the same thing.
bool movedOffBothSides(const Node& b, Range br, const Node& l, Range lr, const Node& r, Range rr) {
  if (!markupIn(b, br)) return false;
  const std::string local = rawOf(l, lr);
  return local == rawOf(r, rr) && local != rawOf(b, br);
}

// insertedAt gives, per key, the place where side s inserted it: for a
// child only s added, the position in base of the last base child before it
// on that side plus one (0 for none); -1 for every other key. With inBlock,
// a child that s inserted directly after a base child which s's additions
// surround (s also added the child before it) has no place: that base child
// is part of s's block of additions, as a line merge would see it, and the
// block stays whole.
std::vector<int> insertedAt(const ChildMerge& w, Side s, bool inBlock) {
  std::vector<int> out(w.keys(), -1), basePosition(w.keys(), -1);
  for (size_t i = 0; i < w.keyAt[Side::Base].size(); i++) basePosition[w.keyAt[Side::Base][i]] = static_cast<int>(i);
  const Side other = s == Side::Local ? Side::Remote : Side::Local;
  auto onlyHere = [&](int k) { return w.side[Side::Base][k] == nullptr && w.side[other][k] == nullptr; };
  const std::vector<int>& order = w.keyAt[s];
  int place = 0;
  bool surrounded = false;
  for (size_t i = 0; i < order.size(); i++) {
    const int k = order[i];
    if (basePosition[k] >= 0) {
      place = basePosition[k] + 1;
      surrounded = inBlock && i > 0 && onlyHere(order[i - 1]);
    } else if (onlyHere(k) && !surrounded) {
      out[k] = place;
    }
  }
  return out;
}

// besidesKey is what an element keyed by attributes holds besides its key:
// its other attributes and its content, as written; none for other keys.
std::optional<std::string> besidesKey(const rules::Rule* rule, const Node& e) {
  if (rule == nullptr || rule->Mode != "attribute") return std::nullopt;
  std::string out;
  for (const xmltree::Attribute& a : e.Attributes) {
    const bool key = std::ranges::any_of(rule->Fields, [&](const rules::Field& f) {
      return f.Lexical ? a.LexicalName() == f.Name : a.Name().Local == f.Name && a.Name().URI == f.Namespace;
    });
    if (!key) out.append(a.Name().String()).append(1, '=').append(a.Value()).append(1, '\0');
  }
  for (const xmltree::Part& p : e.Parts) {
    if (p.Kind == xmltree::PartKind::Element) {
      p.Element()->WriteXML(out);
    } else {
      out.append(p.Raw());
    }
  }
  return out;
}

std::vector<int> only(const std::vector<int>& list, const std::vector<bool>& keep) {
  std::vector<int> out;
  for (int k : list) {
    if (keep[k]) out.push_back(k);
  }
  return out;
}

}  // namespace

// A child both sides added must stand in the same place relative to every
// child both sides hold: the same position among them and the same set of
// them before it. Prefix sets are compared by counting the members that are
// in one of the two prefixes only, so the check is linear.
bool sharedAdditionsAgree(const std::vector<int>& ls, const std::vector<int>& rs, const std::vector<bool>& inBase) {
  const size_t keys = inBase.size();
  std::vector<bool> inR(keys, false), both(keys, false);
  for (int k : rs) inR[k] = true;
  for (int k : ls) both[k] = inR[k];
  const std::vector<int> lb = only(ls, both), rb = only(rs, both);
  std::vector<int> posL(keys, -1), posR(keys, -1);
  for (size_t i = 0; i < lb.size(); i++) posL[lb[i]] = static_cast<int>(i);
  for (size_t i = 0; i < rb.size(); i++) posR[rb[i]] = static_cast<int>(i);
  std::vector<bool> prefixEqual(lb.size() + 1, true);
  std::vector<bool> seenL(keys, false), seenR(keys, false);
  long onlyOne = 0;
  for (size_t p = 0; p < lb.size(); p++) {
    prefixEqual[p] = onlyOne == 0;
    onlyOne += seenR[lb[p]] ? -1 : 1;
    seenL[lb[p]] = true;
    onlyOne += seenL[rb[p]] ? -1 : 1;
    seenR[rb[p]] = true;
  }
  for (int k : lb) {
    if (inBase[k]) continue;
    if (posL[k] != posR[k] || !prefixEqual[posL[k]]) return false;
  }
  return true;
}

std::vector<std::string> insertMissing(std::vector<std::string> order, const std::vector<std::string>& incoming) {
  std::unordered_map<std::string, int> ids;
  std::vector<std::string> texts;
  auto id = [&](const std::string& key) {
    auto [it, added] = ids.try_emplace(key, static_cast<int>(texts.size()));
    if (added) texts.push_back(key);
    return it->second;
  };
  std::vector<int> o, in;
  for (const std::string& k : order) o.push_back(id(k));
  for (const std::string& k : incoming) in.push_back(id(k));
  KeyOrder list(texts.size());
  for (int k : o) list.append(k);
  list.insertMissing(in);
  std::vector<std::string> out;
  for (int k : list.list()) out.push_back(texts[k]);
  return out;
}

// renamedApart: a base child both sides renamed (removed, and added a
// child of its name with the same content besides the key), to different
// keys; null when there is none.
const Node* engine::renamedApart(const ChildMerge& w) {
  // Per side, the key of each child it added by its name and content
  // besides the key; made when first needed.
  using Added = std::unordered_map<std::string, int>;
  std::optional<PerSide<Added>> added;
  auto addedBy = [&](Side s) {
    Added out;
    for (size_t i = 0; i < w.kids[s].size(); i++) {
      const Node& e = *w.kids[s][i];
      if (w.side[Side::Base][w.keyAt[s][i]] != nullptr) continue;
      if (std::optional<std::string> rest = besidesKey(ids.Rule(e), e)) {
        out.emplace(e.Name().String() + '\0' + *rest, w.keyAt[s][i]);
      }
    }
    return out;
  };
  for (size_t i = 0; i < w.kids[Side::Base].size(); i++) {
    const int k = w.keyAt[Side::Base][i];
    if (w.side[Side::Local][k] != nullptr || w.side[Side::Remote][k] != nullptr) continue;
    const Node& bn = *w.kids[Side::Base][i];
    const std::optional<std::string> rest = besidesKey(ids.Rule(bn), bn);
    if (!rest) continue;
    if (!added) added.emplace(PerSide<Added>{{Added{}, addedBy(Side::Local), addedBy(Side::Remote)}});
    const std::string content = bn.Name().String() + '\0' + *rest;
    const auto local = (*added)[Side::Local].find(content);
    const auto remote = (*added)[Side::Remote].find(content);
    if (local != (*added)[Side::Local].end() && remote != (*added)[Side::Remote].end() &&
        local->second != remote->second) {
      return &bn;
    }
  }
  return nullptr;
}

// keyByContent keys the children of group g by matching them by content:
// matched children share a key, the others have keys of their own.
void engine::keyByContent(ChildMerge& w, const NameGroup& g) {
  PerSide<Siblings> siblings;
  std::deque<std::string> scratch;
  for (Side s : base::kSides) {
    for (int pos : g.positions[s]) {
      const Node* e = w.kids[s][static_cast<size_t>(pos)];
      siblings[s].nodes.push_back(e);
      siblings[s].texts.push_back(xml(*e, scratch.emplace_back()));
    }
  }
  const PerSide<std::vector<int>> numbers = matchByContent(siblings);
  for (Side s : base::kSides) {
    for (size_t i = 0; i < g.positions[s].size(); i++) {
      std::string key = g.braced + '\x01' + std::to_string(numbers[s][i]);
      const int k = w.intern(key, &key);
      const size_t pos = static_cast<size_t>(g.positions[s][i]);
      w.side[s][k] = w.kids[s][pos];
      w.keyAt[s][pos] = k;
    }
  }
}

// keyChildren keys the children of the three parents and checks for edited
// identities; null when the child list cannot be merged (a conflict says why).
std::unique_ptr<ChildMerge> engine::keyChildren(Node* b, Node* l, Node* r) {
  auto w = std::make_unique<ChildMerge>();
  const PerSide<Node*> parents{{b, l, r}};
  size_t total = 0;
  for (Side s : base::kSides) {
    w->kids[s] = childElements(*parents[s]);
    w->keyAt[s].assign(w->kids[s].size(), -1);
    total += w->kids[s].size();
  }
  w->texts.reserve(total);
  w->keyIDs.reserve(total);

  // Keys, one group of same-named children at a time, by braced name; the
  // move checks have computed most of them.
  std::vector<Node*> elements;
  std::unordered_set<xmltree::Name, xmltree::NameHash> contentMatched;
  const rules::Rule* rule = nullptr;
  const KnownKey known = [this, &rule](const Node& e) { return walkedKey(e, *rule); };
  for (const NameGroup& g : groupByName(w->kids)) {
    const std::vector<int>* first = nullptr;
    Side firstSide = Side::Base;
    for (Side s : base::kSides) {
      if (first != nullptr) break;
      if (!g.positions[s].empty()) {
        first = &g.positions[s];
        firstSide = s;
      }
    }
    const Node& sample = *w->kids[firstSide][first->front()];
    rule = ids.Structural(sample) ? nullptr : ids.Rule(sample);
    const size_t mark = w->keys(), textMark = w->texts.size();
    std::optional<std::string> failure;
    for (Side s : base::kSides) {
      elements.clear();
      for (int pos : g.positions[s]) elements.push_back(w->kids[s][pos]);
      size_t next = 0;
      base::Result<void> ok = indexKeys(
          elements, rule,
          [&](std::string_view key, std::string* owned, Node* e) {
            const int k = w->intern(key, owned);
            if (w->side[s][k] != nullptr) return false;
            w->side[s][k] = e;
            w->keyAt[s][g.positions[s][next++]] = k;
            return true;
          },
          &known);
      if (!ok) {
        failure = ok.error().message;
        break;
      }
    }
    if (!failure) continue;
    // Siblings that no key tells apart are matched by content: everywhere
    // when relaxed, else where the merge was asked to.
    if (!relaxed && !byContent.contains(ids.Path(sample))) {
      conflict(*l, *failure + ": " + g.braced);
      return nullptr;
    }
    w->forget(mark, textMark, g);
    keyByContent(*w, g);
    contentMatched.insert(g.name);
  }
  auto keyOf = [&w](Side s, size_t i) { return w->keyAt[s][i]; };
  if (relaxed) {
    for (Side s : base::kSides) {
      w->parents[s] = parents[s];
      w->trailing[s] = precedingParts(*parents[s], w->keyAt[s], w->keys(), w->before[s]);
    }
  }

  // Relaxed, a child removed while a same-named one was added is a deletion
  // and an addition; two different renames of one child conflict.
  if (relaxed) {
    if (const Node* renamed = renamedApart(*w)) {
      conflict(*l, std::string(reason::kIdentityChange) + renamed->Name().String());
      return nullptr;
    }
    return w;
  }
  // A key that one side removed while adding a same-named element may be an
  // edited identity; only a rule that allows it treats it as delete + add.
  for (Side s : {Side::Local, Side::Remote}) {
    std::unordered_set<xmltree::Name, xmltree::NameHash> added;
    for (size_t i = 0; i < w->kids[s].size(); i++) {
      const xmltree::Name& name = w->kids[s][i]->Name();
      if (w->side[Side::Base][keyOf(s, i)] == nullptr && !contentMatched.contains(name)) added.insert(name);
    }
    if (added.empty()) continue;
    for (size_t i = 0; i < w->kids[Side::Base].size(); i++) {
      Node* bn = w->kids[Side::Base][i];
      if (w->side[s][keyOf(Side::Base, i)] != nullptr) continue;
      const rules::Rule* rule = ids.Rule(*bn);
      if (rule != nullptr && rule->AllowDeleteAdd) continue;
      if (added.contains(bn->Name())) {
        conflict(*l, std::string(reason::kIdentityChange) + bn->Name().String());
        return nullptr;
      }
    }
  }

  return w;
}

// The recursive part of the child-list merge: keyChildren, unmatched and
// finishChildren do the rest.
void engine::children(Node* b, Node* l, Node* r) {
  std::unique_ptr<ChildMerge> w = keyChildren(b, l, r);
  if (!w) return;
  // Base children in document order: merged when both sides kept them.
  for (size_t i = 0; i < w->kids[Side::Base].size(); i++) {
    const int k = w->keyAt[Side::Base][i];
    Node* ln = w->side[Side::Local][k];
    Node* rn = w->side[Side::Remote][k];
    if (ln == nullptr || rn == nullptr) {
      unmatched(*w, i);
      continue;
    }
    node(w->kids[Side::Base][i], ln, rn);
    w->final[k] = ln;
  }
  finishChildren(b, l, r, *w);
}

// unmatched handles base child i that a side deleted.
void engine::unmatched(const ChildMerge& w, size_t i) {
  Node* bn = w.kids[Side::Base][i];
  const int k = w.keyAt[Side::Base][i];
  Node* ln = w.side[Side::Local][k];
  Node* rn = w.side[Side::Remote][k];
  std::string s1, s2;
  // In relaxed mode the comment or instruction before a child is part of
  // it: a change to it is an edit that a deletion must not drop.
  auto changed = [&](Node* kept, Side s) { return xml(*bn, s1) != xml(*kept, s2) || attachmentChanged(w, k, s); };
  if (ln == nullptr && rn != nullptr && changed(rn, Side::Remote)) conflict(*rn, reason::kLocalDeletion);
  if (rn == nullptr && ln != nullptr && changed(ln, Side::Local)) conflict(*ln, reason::kRemoteDeletion);
}

// finishChildren takes the additions, decides the order and rebuilds the
// local parent's parts.
void engine::finishChildren(Node* b, Node* l, Node* r, ChildMerge& w) {
  std::string s1, s2;
  for (size_t i = 0; i < w.kids[Side::Local].size(); i++) {
    Node* ln = w.kids[Side::Local][i];
    const int k = w.keyAt[Side::Local][i];
    if (w.side[Side::Base][k] != nullptr) continue;
    Node* rn = w.side[Side::Remote][k];
    if (rn != nullptr && xml(*rn, s1) != xml(*ln, s2)) conflict(*ln, reason::kSharedIdentity);
    w.final[k] = ln;
  }
  for (size_t i = 0; i < w.kids[Side::Remote].size(); i++) {
    Node* rn = w.kids[Side::Remote][i];
    const int k = w.keyAt[Side::Remote][i];
    if (w.side[Side::Base][k] == nullptr && w.side[Side::Local][k] == nullptr) w.final[k] = rn;
  }

  const std::vector<int> bs = w.kept(Side::Base), ls = w.kept(Side::Local), rs = w.kept(Side::Remote);
  const std::vector<int>* order = &ls;
  const rules::Rule* parentRule = ids.Rule(*l);
  if (parentRule == nullptr || parentRule->Order != "insignificant") {
    // Children all three sides hold: did each side keep base's order?
    std::vector<bool> common(w.keys(), false);
    for (int k : bs) common[k] = w.side[Side::Local][k] != nullptr && w.side[Side::Remote][k] != nullptr;
    const std::vector<int> bo = only(bs, common), lo = only(ls, common), ro = only(rs, common);
    if (bo != lo && bo != ro && lo != ro) {
      conflict(*l, reason::kChildOrder);
      return;
    }
    if (bo == lo && bo != ro) order = &rs;

    std::vector<bool> inBase(w.keys(), false);
    for (size_t k = 0; k < w.keys(); k++) inBase[k] = w.side[Side::Base][k] != nullptr;
    if (!sharedAdditionsAgree(ls, rs, inBase)) {
      conflict(*l, reason::kSharedPosition);
      return;
    }
  }

  KeyOrder finalOrder(w.keys());
  for (int k : *order) finalOrder.append(k);
  // Relaxed: where both sides inserted after the same child, local's
  // additions come first, as in a line merge, and as people resolve such
  // places by hand. Additions that followed an earlier child of base come
  // before those that followed a later one, also where the children between
  // were deleted: each keeps its neighbours.
  if (relaxed) {
    const std::vector<int> localPlaces = insertedAt(w, Side::Local, false);
    const std::vector<int> remotePlaces = insertedAt(w, Side::Remote, true);
    const KeyOrder::Places places{remotePlaces, localPlaces};
    finalOrder.insertMissing(rs, &places);
  } else {
    finalOrder.insertMissing(rs);
  }
  finalOrder.insertMissing(ls);

  // Rebuild the local parent's parts.
  if (!relaxed) {
    w.trailing[Side::Local] = precedingParts(*l, w.keyAt[Side::Local], w.keys(), w.before[Side::Local]);
    w.trailing[Side::Remote] = precedingParts(*r, w.keyAt[Side::Remote], w.keys(), w.before[Side::Remote]);
  }
  const std::vector<Range>& localBefore = w.before[Side::Local];
  const std::vector<Range>& remoteBefore = w.before[Side::Remote];
  const Range localTrailing = w.trailing[Side::Local], remoteTrailing = w.trailing[Side::Remote];
  // Relaxed: children both sides kept that take what stands before them
  // from remote; likewise the end.
  std::vector<bool> remoteAttached;
  bool remoteEnd = false;
  if (relaxed) {
    const std::vector<Range>& baseBefore = w.before[Side::Base];
    const Range baseTrailing = w.trailing[Side::Base];
    remoteAttached.assign(w.keys(), false);
    // Markup both sides took off a place is in the result once at most: a
    // side that put it before a child it added there keeps a second copy
    // (or one the other side deleted), so the place conflicts.
    const std::vector<bool> carriedL = carriedMarkup(w, Side::Local, Side::Remote);
    const std::vector<bool> carriedR = carriedMarkup(w, Side::Remote, Side::Local);
    auto decide = [&](size_t place, Range br, Range lr, Range rr, const Node& target) {
      const Pick pick = pickAttachment(*b, br, *l, lr, *r, rr);
      const bool carried = (carriedL[place] || carriedR[place]) && movedOffBothSides(*b, br, *l, lr, *r, rr);
      if (pick == Pick::Differ || carried) conflict(target, reason::kContentChanged);
      return pick == Pick::Remote;
    };
    for (int k : bs) {
      remoteAttached[k] = decide(static_cast<size_t>(k), baseBefore[k], localBefore[k], remoteBefore[k], *w.final[k]);
    }
    remoteEnd = decide(w.keys(), baseTrailing, localTrailing, remoteTrailing, *l);
  }
  std::vector<xmltree::Part> parts;
  parts.reserve(l->Parts.size() + rs.size());
  auto append = [&parts](const Node& from, Range range) {
    parts.insert(parts.end(), from.Parts.begin() + range.from, from.Parts.begin() + range.to);
  };
  for (int k : finalOrder.list()) {
    if (w.final[k] == nullptr) continue;
    if (w.side[Side::Local][k] != nullptr) {
      const bool remote = !remoteAttached.empty() && remoteAttached[k];
      append(remote ? *r : *l, remote ? remoteBefore[k] : localBefore[k]);
    } else if (w.side[Side::Remote][k] != nullptr) {
      append(*r, remoteBefore[k]);
    }
    parts.push_back(xmltree::Part::Of(w.final[k]));
  }
  append(remoteEnd ? *r : *l, remoteEnd ? remoteTrailing : localTrailing);
  l->SetParts(std::move(parts));
  edited(*l);
}

}  // namespace tarnel::merge
