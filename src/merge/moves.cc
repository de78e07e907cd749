// Moves between parents. The child-list merge works parent by parent, so an
// element that one side moved elsewhere would look like a deletion here and
// an addition there, and could be duplicated or lost. Elements whose move
// identity is unique in base and in the side, and whose chain of ancestor
// identities differs, are reported on their nearest common ancestor.
#include <algorithm>
#include <deque>
#include <functional>
#include <optional>

#include "base/memory.h"
#include "base/parallel.h"
#include "base/quote.h"
#include "merge/engine.h"
#include "rules/effective.h"
#include "rules/key.h"
#include "xmltree/walk.h"

namespace tarnel::merge {

namespace {

// One element of a walk: its move identity (in the walk's arena), the
// record of its parent (-1 for the root of the walk), and the rule whose
// key the identity is (null when it is not a key).
struct Record {
  uint32_t offset = 0, size = 0;
  int32_t parent = -1;
  int32_t chain = -1;  // of names (Identities::Chain)
  const Node* node = nullptr;
  const rules::Rule* keyRule = nullptr;
};

struct Walk {
  const Node* root = nullptr;
  base::HugeString arena;            // all identities, back to back
  base::HugeVector<Record> records;  // document order; the root first
  base::HugeVector<uint64_t> hashes;  // of each record's identity
  base::HugeVector<uint32_t> sorted;  // records but the root, by (hash, identity)
  // Copies of the rules the records' keyRule point to: the identities that
  // found them may end before the walk does.
  std::deque<rules::Rule> keyRules;

  // before orders records by the hash of their identity, then by the
  // identity itself: equal identities end up next to each other, and
  // integers decide most comparisons.
  bool before(uint32_t a, uint32_t b) const {
    if (hashes[a] != hashes[b]) return hashes[a] < hashes[b];
    return identity(a) < identity(b);
  }
  // compare is before as a three-way comparison across two walks.
  static int compare(const Walk& x, uint32_t a, const Walk& y, uint32_t b) {
    if (x.hashes[a] != y.hashes[b]) return x.hashes[a] < y.hashes[b] ? -1 : 1;
    return x.identity(a).compare(y.identity(b));
  }

  std::string_view identity(uint32_t i) const {
    return std::string_view(arena).substr(records[i].offset, records[i].size);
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

}  // namespace

struct MoveState {
  std::deque<Walk> walks;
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
const rules::Rule* appendMoveIdentity(base::HugeString& out, const rules::Rule* rule, const Node& e) {
  if (rule != nullptr && !lacksKeyAttribute(*rule, e)) {
    if (base::Result<std::string> key = rules::Key(*rule, e)) {
      out += *key;
      return rule;
    }
  }
  out += '{';
  out += e.Name.URI;
  out += '}';
  out += e.Name.Local;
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

// sortByIdentity fills w.sorted in the order of Walk::before. Many
// elements share an identity (those without a key share their braced
// name), so the records are sorted by hash alone, as integers; only a run
// of equal hashes whose identities differ, a collision, is then ordered by
// the identities themselves.
void sortByIdentity(Walk& w) {
  base::HugeVector<std::pair<uint64_t, uint32_t>> keyed;
  keyed.reserve(w.records.size());
  for (uint32_t i = 1; i < w.records.size(); i++) keyed.emplace_back(w.hashes[i], i);
  std::sort(keyed.begin(), keyed.end());
  w.sorted.reserve(keyed.size());
  for (const auto& k : keyed) w.sorted.push_back(k.second);
  for (size_t from = 0, end = 0; from < w.sorted.size(); from = end) {
    const std::string_view first = w.identity(w.sorted[from]);
    bool collided = false;
    for (end = from + 1; end < w.sorted.size() && keyed[end].first == keyed[from].first; end++) {
      collided = collided || w.identity(w.sorted[end]) != first;
    }
    if (collided) {
      std::sort(w.sorted.begin() + static_cast<std::ptrdiff_t>(from), w.sorted.begin() + static_cast<std::ptrdiff_t>(end),
                [&w](uint32_t a, uint32_t b) { return w.before(a, b); });
    }
  }
}

void walk(Identities& ids, const Node& root, Walk& w) {
  w.root = &root;
  // Room for the whole tree at once: growing a list this long would hold
  // its old and new copies at the same time. Room that stays unused is
  // never touched.
  if (root.owner != nullptr) {
    w.records.reserve(root.owner->NodesMade());
    w.arena.reserve(root.owner->Source.size());
  }
  std::vector<std::pair<const rules::Rule*, const rules::Rule*>> kept;  // found, copy
  auto keep = [&w, &kept](const rules::Rule* rule) -> const rules::Rule* {
    if (rule == nullptr) return nullptr;
    for (const auto& [found, copy] : kept) {
      if (found == rule) return copy;
    }
    kept.emplace_back(rule, &w.keyRules.emplace_back(*rule));
    return kept.back().second;
  };
  LevelChains chains(ids);
  xmltree::WalkPreOrder(root, [&](const Node& e, int32_t parent, int depth) {
    const int chain = chains.Of(parent >= 0 ? w.records[static_cast<size_t>(parent)].chain : -1, depth, e);
    const size_t offset = w.arena.size();
    const rules::Rule* keyRule = keep(appendMoveIdentity(w.arena, ids.ChainRule(chain, e), e));
    w.records.push_back(Record{static_cast<uint32_t>(offset), static_cast<uint32_t>(w.arena.size() - offset), parent,
                               chain, &e, keyRule});
  });
  w.hashes.reserve(w.records.size());
  for (uint32_t i = 0; i < w.records.size(); i++) w.hashes.push_back(std::hash<std::string_view>{}(w.identity(i)));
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
    if (a.hashes[p] != b.hashes[q] || a.identity(p) != b.identity(q)) break;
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
    text += root->owner != nullptr ? root->owner->Source.size() : 0;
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
  base::SideBySide(text, {walkOf(baseRoot), walkOf(localRoot), walkOf(remoteRoot)});
}

void engine::checkMoves(const Node& baseRoot, const Node& localRoot, const Node& remoteRoot) {
  walkForMoves(baseRoot, localRoot, remoteRoot);
  crossParentMove(base::Side::Local);
  crossParentMove(base::Side::Remote);
  // From here on only the child merge's key lookups read the walks.
  for (Walk& w : moves_->walks) {
    w.hashes = {};
    w.sorted = {};
  }
}

void engine::crossParentMove(base::Side sideOfMoves) {
  const Walk& side = moves_->walks[base::Index(sideOfMoves)];
  const Walk& base = moves_->walks.front();  // walked first

  // Both lists are sorted alike: runs of one element on both sides whose
  // parent texts differ are moves, reported in ascending order of identity.
  struct Move {
    std::string_view identity;
    const Node* from;
    const Node* to;
  };
  std::vector<Move> moved;
  auto runEnd = [](const Walk& w, size_t from) {
    size_t end = from + 1;
    while (end < w.sorted.size() && !w.before(w.sorted[from], w.sorted[end])) end++;
    return end;
  };
  std::vector<int32_t> sameChain(base.records.size(), -1);
  size_t i = 0, j = 0;
  while (i < base.sorted.size() && j < side.sorted.size()) {
    const uint32_t bi = base.sorted[i], sj = side.sorted[j];
    const int order = Walk::compare(base, bi, side, sj);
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
      moved.push_back(Move{base.identity(bi), base.records[bi].node, side.records[sj].node});
    }
    i = iEnd;
    j = jEnd;
  }
  std::sort(moved.begin(), moved.end(), [](const Move& a, const Move& b) { return a.identity < b.identity; });
  if (moved.empty()) return;

  std::unordered_map<std::string, size_t> byTarget;  // first move conflict per target
  for (size_t i = 0; i < conflicts.size(); i++) {
    if (IsMoveReason(conflicts[i])) byTarget.try_emplace(conflicts[i].TargetID, i);
  }
  for (const auto& [identity, bn, sn] : moved) {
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
  for (const Walk& w : moves_->walks) {
    if (w.root->owner != e.owner || e.owner == nullptr) continue;
    if (e.Number >= w.records.size() || w.records[e.Number].node != &e) return std::nullopt;
    const Record& r = w.records[e.Number];
    if (r.keyRule == nullptr) return std::nullopt;
    if (r.keyRule != sameRuleAs_.first || &rule != sameRuleAs_.second) {
      sameRuleAs_ = {r.keyRule, &rule};
      sameRule_ = sameKeyRule(*r.keyRule, rule);
    }
    if (!sameRule_) return std::nullopt;
    return w.identity(e.Number);
  }
  return std::nullopt;
}

}  // namespace tarnel::merge
