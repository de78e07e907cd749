// Node identity: corresponding elements of base, local and remote get the
// same node ID, computed from the element's own identity text and its
// ancestors' IDs only. The root is "root"; any other element has the first
// 12 bytes of SHA-256(parent ID, a zero byte, identity text) as 24 lowercase
// hex digits. The identity text is the element's key under its effective
// rule, or its braced name when its path is in the structural set, when no
// rule governs it or when the key cannot be computed.
//
// Identities memoises per element its chain of names and its ID, and per
// chain of names the path and the governing rule, so a whole-tree walk costs
// one digest and one key per element. It shares its scope (identity_scope.h)
// with its twins, so it may be moved and outlive whoever built the scope;
// the elements' parents must not change while it is used. The interactive
// session and the engine build their scopes alike, so both give the same
// IDs for the same elements.
#pragma once

#include <array>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/digest.h"
#include "base/error.h"
#include "merge/identity_scope.h"
#include "rules/database.h"
#include "xmltree/document.h"

namespace tarnel::merge {

// NodeID of one element. For many elements of one tree use Identities,
// which memoises the ancestors.
std::string NodeID(const xmltree::Node& element, std::shared_ptr<const IdentityScope> scope);

// lacksKeyAttribute: rule keys by attributes and element lacks one of them,
// so its key cannot be computed. A cheap test that spares building the key
// error for the many elements that inherit a rule keyed by attributes
// they do not carry (false means: compute the key to know).
bool lacksKeyAttribute(const rules::Rule& rule, const xmltree::Node& element);

class Identities {
 public:
  explicit Identities(std::shared_ptr<const IdentityScope> scope);
  Identities(const Identities&) = delete;
  Identities& operator=(const Identities&) = delete;
  // Another instance over the same scope, for use on another thread: it
  // memoises on its own and gives the same IDs.
  Identities Twin() const { return Identities(scope_); }
  const IdentityScope& Scope() const { return *scope_; }

  // The node ID (a view into this object, valid while it lives).
  std::string_view ID(const xmltree::Node& element);
  // The element path, "/{}catalog/{}item".
  const std::string& Path(const xmltree::Node& element);
  // The path is one of the structural set.
  bool Structural(const xmltree::Node& element);
  // The governing rule (rules::Effective), shared by every element with the
  // same chain of names; null when none.
  const rules::Rule* Rule(const xmltree::Node& element);
  // The identity text used for the node ID.
  std::string IdentityText(const xmltree::Node& element);

  // For walks from the root down, which know the parent's chain: the chain
  // of names (as written and expanded) from the root to element (parent
  // chain -1 for the root), and the governing rule of the elements with
  // that chain (element is one of them).
  int Chain(int parentChain, const xmltree::Node& element);
  // The element path of the elements with that chain.
  const std::string& ChainPath(int chain) const { return pathTexts_[chainPath_[chain]]; }
  const rules::Rule* ChainRule(int chain, const xmltree::Node& element);
  // The ID of element (whose chain is given) under a parent with parentID,
  // computed afresh: for walks that carry their parents' IDs.
  std::array<char, 24> ChildID(std::string_view parentID, int chain, const xmltree::Node& element);

 private:
  struct Info {
    int chain = -1;
    bool hasID = false;
    std::array<char, 24> id{};
  };
  Info& info(const xmltree::Node& element);
  std::string identityText(int chain, const xmltree::Node& element);
  bool chainStructural(int chain);

  std::shared_ptr<const IdentityScope> scope_;
  std::unordered_map<const xmltree::Node*, Info> infos_;
  // Interned chains and paths, keyed by the parent's number and the name.
  std::unordered_map<std::string, int> chainIDs_;
  std::vector<int> chainPath_;
  std::vector<int> chainRule_;  // -2 unknown, -1 none, else index into rules_
  std::unordered_map<std::string, int> pathIDs_;
  std::deque<std::string> pathTexts_;
  std::vector<signed char> pathStructural_;  // -1 unknown
  std::deque<rules::Rule> rules_;
  base::Sha256Digest sha_;
};

// LevelChains gives the chains of the elements of a pre-order walk
// (xmltree/walk.h), which knows each element's depth and its parent's
// chain: the elements met one after another at one depth under parents of
// one chain mostly share their names, and so their chain.
class LevelChains {
 public:
  explicit LevelChains(Identities& ids) : ids_(ids) {}
  int Of(int parentChain, int depth, const xmltree::Node& element) {
    if (levels_.size() <= static_cast<size_t>(depth)) levels_.resize(static_cast<size_t>(depth) + 1);
    Level& level = levels_[static_cast<size_t>(depth)];
    const bool same = level.last != nullptr && level.parentChain == parentChain &&
                      level.last->Name() == element.Name() && level.last->LexicalName() == element.LexicalName();
    if (!same) {
      level.chain = ids_.Chain(parentChain, element);
      level.parentChain = parentChain;
    }
    level.last = &element;
    return level.chain;
  }

 private:
  struct Level {
    const xmltree::Node* last = nullptr;
    int parentChain = -1;
    int chain = -1;
  };
  Identities& ids_;
  std::vector<Level> levels_;
};

}  // namespace tarnel::merge
