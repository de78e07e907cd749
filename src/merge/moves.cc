// Moves between parents. The child-list merge works parent by parent, so an
// element that one side moved elsewhere would look like a deletion here and
// an addition there, and could be duplicated or lost. Elements whose move
// identity is unique in base and in the side, and whose chain of ancestor
// identities differs, are reported on their nearest common ancestor.
#include <algorithm>
#include <deque>

#include "base/quote.h"
#include "merge/engine.h"

namespace tarnel::merge {

namespace {

// Parent texts ("/" + identity for each ancestor from the root down) are
// interned by (parent text, identity), shared by all walks: equal structure
// means equal text, so the texts themselves are only built for candidates.
class ParentTexts {
 public:
  int child(int parent, std::string_view identity) {
    thread_local std::string key;
    key.assign(reinterpret_cast<const char*>(&parent), sizeof parent);
    key.append(identity);
    auto [it, added] = ids_.try_emplace(key, static_cast<int>(links_.size()));
    if (added) links_.emplace_back(parent, identity);
    return it->second;
  }
  std::string text(int id) const {
    std::vector<std::string_view> parts;
    for (; id >= 0; id = links_[id].first) parts.push_back(links_[id].second);
    std::string out;
    for (size_t i = parts.size(); i-- > 0;) {
      out += '/';
      out.append(parts[i]);
    }
    return out;
  }

 private:
  std::unordered_map<std::string, int> ids_;
  std::vector<std::pair<int, std::string_view>> links_;  // parent, identity (owned by a walk)
};

struct Location {
  int parent = -1;  // interned parent text
  int count = 0;
  const Node* node = nullptr;
};

struct Walk {
  const Node* root = nullptr;
  std::deque<std::string> identities;
  std::unordered_map<std::string_view, Location> out;
};

}  // namespace

struct MoveState {
  ParentTexts texts;
  std::deque<Walk> walks;  // stable addresses: texts refer to their identities
};

engine::engine(rules::Profile profile, PathSet structural)
    : profile_(std::move(profile)), structural_(std::move(structural)), ids(&profile_, structural_) {}

engine::~engine() = default;

namespace {

// moveIdentity: the key under the governing rule (braced name when it fails);
// without a rule the braced name, qualified by a uuid or id attribute.
std::string moveIdentity(Identities& ids, const Node& e) {
  std::string name = e.Name.String();
  if (ids.Rule(e) != nullptr) {
    const base::Result<std::string>* key = ids.OwnKey(e);
    return key->has_value() ? **key : name;
  }
  for (std::string_view attr : {"uuid", "id"}) {
    if (std::optional<std::string_view> v = e.Attribute(xmltree::Name{"", attr})) {
      name += '[';
      name += attr;
      name += '=';
      name += base::Quote(*v);
      name += ']';
      return name;
    }
  }
  return name;
}

void walk(Identities& ids, ParentTexts& texts, const Node& root, Walk& w) {
  w.root = &root;
  struct Item {
    const Node* node;
    int parent;
  };
  std::vector<Item> stack{{&root, -1}};
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    const std::string_view identity = w.identities.emplace_back(moveIdentity(ids, *item.node));
    if (item.node != &root) {
      Location& loc = w.out[identity];
      loc.parent = item.parent;
      loc.count++;
      loc.node = item.node;
    }
    int childParent = -2;
    for (auto p = item.node->Parts.rbegin(); p != item.node->Parts.rend(); ++p) {
      if (p->Kind != xmltree::PartKind::Element) continue;
      if (childParent == -2) childParent = texts.child(item.parent, identity);
      stack.push_back(Item{p->Element, childParent});
    }
  }
}

bool isMoveConflict(const Conflict& c) { return c.Reason.starts_with(reason::kMoveMark); }

}  // namespace

void engine::crossParentMove(const Node& baseRoot, const Node& sideRoot) {
  if (!moves_) moves_ = std::make_unique<MoveState>();
  MoveState& m = *moves_;
  auto walked = [&](const Node& root) -> Walk& {
    for (Walk& w : m.walks) {
      if (w.root == &root) return w;
    }
    Walk& w = m.walks.emplace_back();
    walk(ids, m.texts, root, w);
    return w;
  };
  Walk& base = walked(baseRoot);
  Walk& side = walked(sideRoot);

  std::vector<std::string_view> moved;
  for (const auto& [identity, loc] : base.out) {
    auto it = side.out.find(identity);
    if (it == side.out.end() || loc.count != 1 || it->second.count != 1) continue;
    if (loc.parent == it->second.parent || m.texts.text(loc.parent) == m.texts.text(it->second.parent)) continue;
    moved.push_back(identity);
  }
  if (moved.empty()) return;
  std::sort(moved.begin(), moved.end());

  std::unordered_map<std::string, size_t> byTarget;  // first move conflict per target
  for (size_t i = 0; i < conflicts.size(); i++) {
    if (isMoveConflict(conflicts[i])) byTarget.try_emplace(conflicts[i].TargetID, i);
  }
  for (std::string_view identity : moved) {
    const Node* bn = base.out.at(identity).node;
    const Node* sn = side.out.at(identity).node;
    std::vector<const Node*> bAnc, sAnc;  // from the root down to the parent
    for (const Node* a = bn->Parent; a != nullptr; a = a->Parent) bAnc.push_back(a);
    for (const Node* a = sn->Parent; a != nullptr; a = a->Parent) sAnc.push_back(a);
    std::reverse(bAnc.begin(), bAnc.end());
    std::reverse(sAnc.begin(), sAnc.end());
    const Node* common = &baseRoot;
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
    conflict(*common, std::string(kMovePrefix) + std::string(identity));
    conflicts.back().RelatedIDs = std::move(related);
    byTarget.emplace(target, conflicts.size() - 1);
  }
}

}  // namespace tarnel::merge
