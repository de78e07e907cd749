// Moves between parents. The child-list merge works parent by parent, so an
// element that one side moved elsewhere would look like a deletion here and
// an addition there, and could be duplicated or lost. Elements whose move
// identity is unique in base and in the side, and whose chain of ancestor
// identities differs, are reported on their nearest common ancestor.
#include <algorithm>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <utility>

#include "base/memory.h"
#include "base/parallel.h"
#include "base/quote.h"
#include "merge/engine.h"
#include "rules/effective.h"
#include "rules/key.h"
#include "xmltree/walk.h"

namespace tarnel::merge {

namespace {

// One element of a walk: where its move identity starts in the walk's
// arena (it ends where the next one starts), the record of its parent (-1
// for the root of the walk), and the rule whose key the identity is
// (1 + its index in Walk::keyRules; 0 when the identity is no key).
struct Record {
  uint32_t offset = 0;
  int32_t parent = -1;
  int32_t chain = -1;  // of names (Identities::Chain)
  uint16_t keyRule = 0;
  const Node* node = nullptr;
};

struct Walk {
  const Node* root = nullptr;
  // All identities, back to back, in room for as much as the whole text
  // (see walk). They mostly take a fraction of it, which small pages hold
  // without rounding it up to whole huge pages.
  std::string arena;
  base::HugeVector<Record> records;  // document order; the root first
  // The records but the root with the hash of their identity, ordered by
  // hash, then identity.
  base::HugeVector<std::pair<uint64_t, uint32_t>> sorted;
  // Copies of the rules the records' keyRule name: the identities that
  // found them may end before the walk does.
  std::deque<rules::Rule> keyRules;

  // before orders the records at places a and b of sorted by the hash of
  // their identity, then by the identity itself: equal identities end up
  // next to each other, and integers decide most comparisons.
  bool before(size_t a, size_t b) const {
    if (sorted[a].first != sorted[b].first) return sorted[a].first < sorted[b].first;
    return identity(sorted[a].second) < identity(sorted[b].second);
  }
  // compare is before as a three-way comparison across two walks.
  static int compare(const Walk& x, size_t a, const Walk& y, size_t b) {
    if (x.sorted[a].first != y.sorted[b].first) return x.sorted[a].first < y.sorted[b].first ? -1 : 1;
    return x.identity(x.sorted[a].second).compare(y.identity(y.sorted[b].second));
  }

  std::string_view identity(uint32_t i) const {
    const size_t end = i + 1 < records.size() ? records[i + 1].offset : arena.size();
    return std::string_view(arena).substr(records[i].offset, end - records[i].offset);
  }
  // The parent text of record i: "/" + identity for each ancestor.
  std::string parentText(uint32_t i) const {
    std::vector<uint32_t> up;
    for (int32_t p = records[i].parent; p >= 0; p = records[p].parent) up.push_back(static_cast<uint32_t>(p));
    std::string out;
    for (size_t k = up.size(); k-- > 0;) {
      out += '/';
      out.append(identity(up[k]));
    }
    return out;
  }
};

// The keys of one walk, kept for the child merge's lookups once the move
// checks are done, in a fraction of the walk's room. By node number: where
// the node's key ends among the keys (back to back; it starts where the
// previous one ends) and its rule as in Record::keyRule, 0 where the walk
// has no key for that node.
struct WalkedKeys {
  const xmltree::Document* owner = nullptr;
  std::string texts;
  std::vector<uint32_t> ends;
  std::vector<uint16_t> rules;
  std::deque<rules::Rule> keyRules;

  // Keeps w's keys and drops the rest of w. A record is found again by its
  // node's number, so only records whose node is numbered by its place in
  // the walk, as in a tree just parsed, keep their key.
  explicit WalkedKeys(Walk&& w) : owner(w.root->owner()), keyRules(std::move(w.keyRules)) {
    auto numbered = [&](uint32_t i) {
      const Node& n = *w.records[i].node;
      return w.records[i].keyRule != 0 && n.owner() == owner && n.Number == i;
    };
    size_t bytes = 0;
    for (uint32_t i = 0; i < w.records.size(); i++) bytes += numbered(i) ? w.identity(i).size() : 0;
    texts.reserve(bytes);
    ends.reserve(w.records.size());
    rules.reserve(w.records.size());
    for (uint32_t i = 0; i < w.records.size(); i++) {
      const bool keyed = numbered(i);
      if (keyed) texts.append(w.identity(i));
      ends.push_back(static_cast<uint32_t>(texts.size()));
      rules.push_back(keyed ? w.records[i].keyRule : 0);
    }
    w = Walk{};
  }

  // The key of the node with number n, and its rule; none when not kept.
  std::optional<std::pair<std::string_view, const rules::Rule*>> find(uint32_t n) const {
    if (n >= rules.size() || rules[n] == 0) return std::nullopt;
    const uint32_t start = n == 0 ? 0 : ends[n - 1];
    return std::pair{std::string_view(texts).substr(start, ends[n] - start), &keyRules[rules[n] - 1]};
  }
};

}  // namespace

// The walks while the move checks read them; then only their keys.
struct MoveState {
  std::deque<Walk> walks;
  std::vector<WalkedKeys> keys;
  size_t text = 0;  // the bytes of the three documents' text
};

engine::engine(std::shared_ptr<const IdentityScope> scope) : ids(std::move(scope)) {}

engine::~engine() = default;

void engine::forgetMoves() {
  moves_.reset();
  sameRuleAs_ = {nullptr, nullptr};
}

namespace {

// appendMoveIdentity: the key under the governing rule (braced name when it
// fails); without a rule the braced name, qualified by a uuid or id attribute.
// Returns the rule when the identity is its key.
const rules::Rule* appendMoveIdentity(std::string& out, const rules::Rule* rule, const Node& e) {
  if (rule != nullptr && !lacksKeyAttribute(*rule, e)) {
    if (base::Result<std::string> key = rules::Key(*rule, e)) {
      out += *key;
      return rule;
    }
  }
  out += '{';
  out += e.Name().URI;
  out += '}';
  out += e.Name().Local;
  if (rule != nullptr) return nullptr;
  for (std::string_view attr : {"uuid", "id"}) {
    if (std::optional<std::string_view> v = e.Attribute(xmltree::Name{"", attr})) {
      out += '[';
      out += attr;
      out += '=';
      out += base::Quote(*v);
      out += ']';
      return nullptr;
    }
  }
  return nullptr;
}

// sortByHash orders hashed records by hash, and records of equal hash by
// their number, as std::sort orders the pairs: a radix sort, whose passes
// over the digits keep the order of equal ones, and the records come in
// the order of their numbers. Hashes are random, so comparisons would
// mostly mispredict; a digit's counts fit the first-level cache.
void sortByHash(base::HugeVector<std::pair<uint64_t, uint32_t>>& hashed) {
  constexpr int kDigitBits = 11;
  constexpr size_t kDigits = size_t{1} << kDigitBits;
  base::HugeVector<std::pair<uint64_t, uint32_t>> other(hashed.size());
  std::vector<uint32_t> starts(kDigits);
  for (int shift = 0; shift < 64; shift += kDigitBits) {
    std::fill(starts.begin(), starts.end(), 0);
    for (const auto& h : hashed) starts[(h.first >> shift) & (kDigits - 1)]++;
    uint32_t at = 0;
    for (uint32_t& start : starts) at += std::exchange(start, at);
    for (const auto& h : hashed) other[starts[(h.first >> shift) & (kDigits - 1)]++] = h;
    hashed.swap(other);
  }
}

// sortByIdentity fills w.sorted. Many elements share an identity (those
// without a key share their braced name), so the records are sorted by
// hash alone, as integers; only a run of equal hashes whose identities
// differ, a collision, is then ordered by the identities themselves.
void sortByIdentity(Walk& w) {
  w.sorted.reserve(w.records.size());
  for (uint32_t i = 1; i < w.records.size(); i++)
    w.sorted.emplace_back(std::hash<std::string_view>{}(w.identity(i)), i);
  sortByHash(w.sorted);
  for (size_t from = 0, end = 0; from < w.sorted.size(); from = end) {
    const std::string_view first = w.identity(w.sorted[from].second);
    bool collided = false;
    for (end = from + 1; end < w.sorted.size() && w.sorted[end].first == w.sorted[from].first; end++) {
      collided = collided || w.identity(w.sorted[end].second) != first;
    }
    if (collided) {
      std::sort(w.sorted.begin() + static_cast<std::ptrdiff_t>(from),
                w.sorted.begin() + static_cast<std::ptrdiff_t>(end),
                [&w](const auto& a, const auto& b) { return w.identity(a.second) < w.identity(b.second); });
    }
  }
}

void walk(Identities& ids, const Node& root, Walk& w) {
  w.root = &root;
  // Room for the whole tree at once: growing a list this long would hold
  // its old and new copies at the same time. Room that stays unused is
  // never touched.
  if (root.owner() != nullptr) {
    w.records.reserve(root.owner()->NodesMade());
    w.arena.reserve(root.owner()->Source.size());
  }
  // The rules found, in the order of keyRules. A rule beyond what a
  // record can name is not kept: its keys are then computed again where
  // they are needed.
  std::vector<const rules::Rule*> kept;
  auto keep = [&w, &kept](const rules::Rule* rule) -> uint16_t {
    if (rule == nullptr) return 0;
    for (size_t i = 0; i < kept.size(); i++) {
      if (kept[i] == rule) return static_cast<uint16_t>(i + 1);
    }
    if (kept.size() >= std::numeric_limits<uint16_t>::max()) return 0;
    kept.push_back(rule);
    w.keyRules.push_back(*rule);
    return static_cast<uint16_t>(kept.size());
  };
  LevelChains chains(ids);
  xmltree::WalkPreOrder(root, [&](const Node& e, int32_t parent, int depth) {
    const int chain = chains.Of(parent >= 0 ? w.records[static_cast<size_t>(parent)].chain : -1, depth, e);
    const size_t offset = w.arena.size();
    const uint16_t keyRule = keep(appendMoveIdentity(w.arena, ids.ChainRule(chain, e), e));
    w.records.push_back(Record{static_cast<uint32_t>(offset), parent, chain, keyRule, &e});
  });
  sortByIdentity(w);
}

// sameParentText compares the parent texts of two records: equal chains of
// ancestor identities give equal texts; otherwise the texts are compared.
// sameChain[p] is the record of b whose chain of identities is known to
// equal that of a's record p, or -1; siblings share their ancestors, so
// most walks up stop after a step.
bool sameParentText(const Walk& a, uint32_t i, const Walk& b, uint32_t j, std::vector<int32_t>& sameChain) {
  const int32_t firstP = a.records[i].parent, firstQ = b.records[j].parent;
  int32_t p = firstP, q = firstQ;
  bool equal = false;
  while (p >= 0 && q >= 0) {
    if (sameChain[p] == q) {
      equal = true;
      break;
    }
    if (a.identity(p) != b.identity(q)) break;
    p = a.records[p].parent;
    q = b.records[q].parent;
  }
  if (!equal && !(p < 0 && q < 0)) return a.parentText(i) == b.parentText(j);
  for (p = firstP, q = firstQ; p >= 0 && sameChain[p] != q; p = a.records[p].parent, q = b.records[q].parent) {
    sameChain[p] = q;
  }
  return true;
}

}  // namespace

void engine::walkForMoves(const Node& baseRoot, const Node& localRoot, const Node& remoteRoot) {
  moves_ = std::make_unique<MoveState>();
  size_t text = 0;
  for (const Node* root : {&baseRoot, &localRoot, &remoteRoot}) {
    text += root->owner() != nullptr ? root->owner()->Source.size() : 0;
  }
  // Each walk has identities of its own: they memoise as they go, and the
  // same scope gives the same rules.
  auto walkOf = [this](const Node& root) -> std::function<void()> {
    Walk& w = moves_->walks.emplace_back();
    return [this, &root, &w] {
      Identities own = ids.Twin();
      walk(own, root, w);
    };
  };
  moves_->text = text;
  base::SideBySide(text, {walkOf(baseRoot), walkOf(localRoot), walkOf(remoteRoot)});
}

// One element that a side moved to another parent: its identity, and the
// element in base and in the side.
struct Moved {
  std::string_view identity;
  const Node* from;
  const Node* to;
};

namespace {

// movesBetween lists the elements that side moved away from their base
// parent, in ascending order of identity. Both walks are sorted alike:
// runs of one element on both sides whose parent texts differ are moves.
std::vector<Moved> movesBetween(const Walk& base, const Walk& side) {
  std::vector<Moved> moved;
  auto runEnd = [](const Walk& w, size_t from) {
    size_t end = from + 1;
    while (end < w.sorted.size() && !w.before(from, end)) end++;
    return end;
  };
  std::vector<int32_t> sameChain(base.records.size(), -1);
  size_t i = 0, j = 0;
  while (i < base.sorted.size() && j < side.sorted.size()) {
    const uint32_t bi = base.sorted[i].second, sj = side.sorted[j].second;
    const int order = Walk::compare(base, i, side, j);
    if (order < 0) {
      i = runEnd(base, i);
      continue;
    }
    if (order > 0) {
      j = runEnd(side, j);
      continue;
    }
    const size_t iEnd = runEnd(base, i), jEnd = runEnd(side, j);
    if (iEnd - i == 1 && jEnd - j == 1 && !sameParentText(base, bi, side, sj, sameChain)) {
      moved.push_back(Moved{base.identity(bi), base.records[bi].node, side.records[sj].node});
    }
    i = iEnd;
    j = jEnd;
  }
  std::sort(moved.begin(), moved.end(), [](const Moved& a, const Moved& b) { return a.identity < b.identity; });
  return moved;
}

}  // namespace

void engine::checkMoves(const Node& baseRoot, const Node& localRoot, const Node& remoteRoot) {
  walkForMoves(baseRoot, localRoot, remoteRoot);
  // The two sides' moves are found side by side, from walks that are only
  // read; they are reported in side order.
  const std::deque<Walk>& walks = moves_->walks;
  std::vector<Moved> byLocal, byRemote;
  base::SideBySide(moves_->text,
                   {[&] { byLocal = movesBetween(walks.front(), walks[base::Index(base::Side::Local)]); },
                    [&] { byRemote = movesBetween(walks.front(), walks[base::Index(base::Side::Remote)]); }});
  reportMoves(base::Side::Local, byLocal);
  reportMoves(base::Side::Remote, byRemote);
  // From here on only the child merge's key lookups read the walks: their
  // order goes first, then one by one each walk gives way to its keys.
  for (Walk& w : moves_->walks) w.sorted = {};
  moves_->keys.reserve(moves_->walks.size());
  for (Walk& w : moves_->walks) moves_->keys.emplace_back(std::move(w));
  moves_->walks.clear();
}

void engine::reportMoves(base::Side sideOfMoves, const std::vector<Moved>& moved) {
  if (moved.empty()) return;
  const Walk& base = moves_->walks.front();          // walked first
  std::unordered_map<std::string, size_t> byTarget;  // first move conflict per target
  for (size_t i = 0; i < conflicts.size(); i++) {
    if (IsMoveReason(conflicts[i])) byTarget.try_emplace(conflicts[i].TargetID, i);
  }
  for (const auto& [identity, bn, sn] : moved) {
    if (relaxed && moveApplies(*bn, *sn, sideOfMoves)) continue;
    std::vector<const Node*> bAnc, sAnc;  // from the root down to the parent
    for (const Node* a = bn->Parent; a != nullptr; a = a->Parent) bAnc.push_back(a);
    for (const Node* a = sn->Parent; a != nullptr; a = a->Parent) sAnc.push_back(a);
    std::reverse(bAnc.begin(), bAnc.end());
    std::reverse(sAnc.begin(), sAnc.end());
    const Node* common = base.root;
    for (size_t i = 0; i < bAnc.size() && i < sAnc.size(); i++) {
      if (ids.ID(*bAnc[i]) != ids.ID(*sAnc[i])) break;
      common = bAnc[i];
    }
    std::vector<std::string> related{std::string(ids.ID(*bn)), std::string(ids.ID(*sn))};
    const std::string target(ids.ID(*common));
    if (auto found = byTarget.find(target); found != byTarget.end()) {
      Conflict& c = conflicts[found->second];
      c.RelatedIDs.insert(c.RelatedIDs.end(), related.begin(), related.end());
      if (c.Reason.find(identity) == std::string::npos) {
        c.Reason += "; ";
        c.Reason += identity;
      }
      continue;
    }
    conflict(*common, std::string(reason::kMovePrefix) + std::string(identity));
    conflicts.back().RelatedIDs = std::move(related);
    byTarget.emplace(target, conflicts.size() - 1);
  }
}

// counterpart: the element of the tree under root whose chain of node IDs
// from the root is e's; null when there is none or several.
const Node* engine::counterpart(const Node& e, const Node& root) {
  std::vector<const Node*> chain;  // from e up to below its root
  for (const Node* a = &e; a->Parent != nullptr; a = a->Parent) chain.push_back(a);
  const Node* at = &root;
  for (size_t i = chain.size(); i-- > 0;) {
    const std::string_view id = ids.ID(*chain[i]);
    const Node* found = nullptr;
    for (const xmltree::Part& p : at->Parts) {
      if (p.Kind != xmltree::PartKind::Element || ids.ID(*p.Element()) != id) continue;
      if (found != nullptr) return nullptr;
      found = p.Element();
    }
    if (found == nullptr) return nullptr;
    at = found;
  }
  return at;
}

// moveApplies (relaxed): the move of base element bn to sn, which side s
// made, can be left to the child merges of the two parents, as a deletion
// from one and an addition to the other: the other side made the same move,
// or left both parents as base has them (a parent s made anew it cannot
// have changed).
bool engine::moveApplies(const Node& bn, const Node& sn, base::Side s) {
  const base::Side other = s == base::Side::Local ? base::Side::Remote : base::Side::Local;
  const Node& otherRoot = *moves_->walks[base::Index(other)].root;
  const Node& baseRoot = *moves_->walks.front().root;
  if (counterpart(sn, otherRoot) != nullptr) return true;
  std::string s1, s2;
  auto unchanged = [&](const Node* inBase, const Node* inOther) {
    return inBase != nullptr && inOther != nullptr && xml(*inBase, s1) == xml(*inOther, s2);
  };
  if (!unchanged(bn.Parent, counterpart(*bn.Parent, otherRoot))) return false;
  const Node* to = sn.Parent;
  if (to->Parent == nullptr) return true;  // the root, which holds everything
  const Node* toInBase = counterpart(*to, baseRoot);
  if (toInBase == nullptr) return counterpart(*to, otherRoot) == nullptr;
  return unchanged(toInBase, counterpart(*to, otherRoot));
}

namespace {

// sameKeyRule: the two rules give every element the same key.
bool sameKeyRule(const rules::Rule& a, const rules::Rule& b) {
  if (&a == &b) return true;
  if (a.Mode != b.Mode || a.TrimSpace != b.TrimSpace || a.Fields.size() != b.Fields.size()) return false;
  for (size_t i = 0; i < a.Fields.size(); i++) {
    const rules::Field& x = a.Fields[i];
    const rules::Field& y = b.Fields[i];
    if (x.Name != y.Name || x.Namespace != y.Namespace || x.Lexical != y.Lexical || x.TrimSpace != y.TrimSpace) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string_view> engine::walkedKey(const Node& e, const rules::Rule& rule) {
  if (!moves_ || edited_.contains(&e)) return std::nullopt;
  for (const WalkedKeys& k : moves_->keys) {
    if (k.owner != e.owner() || e.owner() == nullptr) continue;
    const auto found = k.find(e.Number);
    if (!found) return std::nullopt;
    const auto [key, keyRule] = *found;
    if (keyRule != sameRuleAs_.first || &rule != sameRuleAs_.second) {
      sameRuleAs_ = {keyRule, &rule};
      sameRule_ = sameKeyRule(*keyRule, rule);
    }
    if (!sameRule_) return std::nullopt;
    return key;
  }
  return std::nullopt;
}

}  // namespace tarnel::merge
