/*
 * Chains digests from the root down, so that an element's node ID rests on its parent's ID and its
 * own identity text. info() gives an element its chain of names through Chain, ChainRule finds one
 * rule per chain, and chainStructural settles each path once. identityText draws on the last two
 * to choose between key and name, ChildID digests the choice, and ID stores the result. The memos
 * fill during lookups, so even a query changes the object.
 */
#include "merge/identity.h"

#include <cstring>

#include "base/digest.h"
#include "rules/effective.h"
#include "rules/key.h"

namespace tarnel::merge {

namespace {

using xmltree::Node;

// The raw bytes have a fixed width, so the number needs no separator before the name that follows
// it in a memo key.
void appendInt(std::string& out, int v) {
  char bytes[sizeof v];
  std::memcpy(bytes, &v, sizeof v);
  out.append(bytes, sizeof v);
}

// digestID is the node ID of a child with the given parent ID and identity:
// the first 12 bytes of the digest in lowercase hexadecimal.
std::array<char, 24> digestID(base::Sha256Digest& sha, std::string_view parentID, std::string_view identity) {
  static constexpr char kHex[] = "0123456789abcdef";
  // The length 1 is given because a view made from the literal alone would stop at the zero byte
  // and be empty.
  const std::array<unsigned char, 32> digest = sha.Of({parentID, std::string_view("\0", 1), identity});
  std::array<char, 24> id{};
  for (size_t i = 0; i < 12; i++) {
    // High half first: a byte 0xAF becomes "af", and 12 bytes fill the 24 places.
    id[2 * i] = kHex[digest[i] >> 4];
    id[2 * i + 1] = kHex[digest[i] & 15];
  }
  return id;
}

}  // namespace

bool lacksKeyAttribute(const rules::Rule& rule, const Node& element) {
  if (rule.Mode != "attribute") return false;
  for (const rules::Field& f : rule.Fields) {
    // A lexical field ends the test at once, even if a later field's attribute is missing; the key
    // must then be computed to know.
    if (f.Lexical) return false;
    if (!element.Attribute(xmltree::Name{f.Namespace, f.Name})) return true;
  }
  return false;
}

Identities::Identities(std::shared_ptr<const IdentityScope> scope) : scope_(std::move(scope)) {}

int Identities::Chain(int parentChain, const Node& e) {
  thread_local std::string key;
  key.clear();
  appendInt(key, parentChain);
  // The name as written belongs to this key but not to the path key below: a:item and b:item in
  // one namespace are two chains that share a path.
  key.append(e.LexicalName());
  key.push_back('\0');
  key.append(e.Name().URI);
  key.push_back('\0');
  key.append(e.Name().Local);
  auto found = chainIDs_.find(key);
  if (found != chainIDs_.end()) return found->second;
  // A new chain: its path is the parent's path and the expanded name.
  const int parentPath = parentChain >= 0 ? chainPath_[parentChain] : -1;
  key.clear();
  appendInt(key, parentPath);
  key.append(e.Name().URI);
  key.push_back('\0');
  key.append(e.Name().Local);
  // The number offered is the index the new text will get, so pathTexts_ and pathStructural_ must
  // grow together here.
  auto [path, addedPath] = pathIDs_.try_emplace(key, static_cast<int>(pathTexts_.size()));
  if (addedPath) {
    std::string text = parentPath >= 0 ? pathTexts_[parentPath] : std::string();
    text += '/';
    text += e.Name().String();
    pathTexts_.push_back(std::move(text));
    pathStructural_.push_back(-1);
  }
  // The buffer held the path key in between, so the chain key is built again before it is stored.
  key.clear();
  appendInt(key, parentChain);
  key.append(e.LexicalName());
  key.push_back('\0');
  key.append(e.Name().URI);
  key.push_back('\0');
  key.append(e.Name().Local);
  const int chain = static_cast<int>(chainPath_.size());
  chainIDs_.emplace(key, chain);
  chainPath_.push_back(path->second);
  chainRule_.push_back(-2);
  return chain;
}

const rules::Rule* Identities::ChainRule(int chain, const Node& element) {
  // The first element met with a chain settles the rule for all that share it. rules_ is a deque,
  // so pointers handed out earlier survive the push_back.
  if (chainRule_[chain] == -2) {
    std::optional<rules::Rule> rule = rules::Effective(&scope_->profile, element);
    if (rule) {
      chainRule_[chain] = static_cast<int>(rules_.size());
      rules_.push_back(std::move(*rule));
    } else {
      chainRule_[chain] = -1;
    }
  }
  return chainRule_[chain] < 0 ? nullptr : &rules_[chainRule_[chain]];
}

Identities::Info& Identities::info(const Node& element) {
  auto found = infos_.find(&element);
  if (found != infos_.end()) return found->second;
  // Climb to the nearest ancestor already known, then fill in downwards.
  std::vector<const Node*> chain;
  for (const Node* e = &element; e != nullptr && !infos_.contains(e); e = e->Parent) chain.push_back(e);
  Info* last = nullptr;
  for (size_t i = chain.size(); i-- > 0;) {
    const Node* e = chain[i];
    // Going top down, the parent either ended the climb or was added in the round before, so at()
    // finds it.
    const int parentChain = e->Parent != nullptr ? infos_.at(e->Parent).chain : -1;
    Info in;
    in.chain = Chain(parentChain, *e);
    // An unordered_map keeps its entries in place when it grows, so this pointer and references
    // held by callers stay valid.
    last = &infos_.emplace(e, std::move(in)).first->second;
  }
  return *last;
}

const std::string& Identities::Path(const Node& element) { return pathTexts_[chainPath_[info(element).chain]]; }

bool Identities::Structural(const Node& element) { return chainStructural(info(element).chain); }

bool Identities::chainStructural(int chain) {
  const int path = chainPath_[chain];
  if (pathStructural_[path] < 0) pathStructural_[path] = scope_->structural.contains(pathTexts_[path]) ? 1 : 0;
  return pathStructural_[path] == 1;
}

const rules::Rule* Identities::Rule(const Node& element) { return ChainRule(info(element).chain, element); }

std::string Identities::IdentityText(const Node& element) { return identityText(info(element).chain, element); }

// A key that cannot be computed is no error here: the braced name stands in, so same-named
// siblings without keys get one text and, under one parent, one ID.
std::string Identities::identityText(int chain, const Node& element) {
  if (!chainStructural(chain)) {
    if (const rules::Rule* rule = ChainRule(chain, element); rule != nullptr && !lacksKeyAttribute(*rule, element)) {
      if (base::Result<std::string> key = rules::Key(*rule, element)) return std::move(*key);
    }
  }
  return element.Name().String();
}

std::array<char, 24> Identities::ChildID(std::string_view parentID, int chain, const Node& element) {
  return digestID(sha_, parentID, identityText(chain, element));
}

std::string_view Identities::ID(const Node& element) {
  if (element.Parent == nullptr) return "root";
  Info& in = info(element);
  if (in.hasID) return std::string_view(in.id.data(), in.id.size());
  // Ancestors first, top down, so that no recursion is needed.
  std::vector<const Node*> pending;
  for (const Node* e = &element; e->Parent != nullptr && !info(*e).hasID; e = e->Parent) pending.push_back(e);
  for (size_t i = pending.size(); i-- > 0;) {
    const Node* e = pending[i];
    // The parent is the root, had its ID when the climb stopped, or got it in the round before, so
    // this call returns without climbing.
    const std::string_view parentID = ID(*e->Parent);
    const std::array<char, 24> id = ChildID(parentID, info(*e).chain, *e);
    Info& ein = info(*e);
    ein.id = id;
    ein.hasID = true;
  }
  return std::string_view(in.id.data(), in.id.size());
}

std::string NodeID(const Node& element, std::shared_ptr<const IdentityScope> scope) {
  Identities ids(std::move(scope));
  // The view may point into ids, which ends with this call, so the text is copied.
  return std::string(ids.ID(element));
}

}  // namespace tarnel::merge
