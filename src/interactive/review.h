// The review tree: one row per node identity over base, local and remote,
// with the current result in the centre. The nodes and what their rows
// show unchanged are built once per comparison, the result's part once per
// result; the rows' take arrows, origin and marks on every request.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/side.h"
#include "interactive/decision.h"
#include "xmltree/document.h"

namespace tarnel::interactive {

// The values of one element as the page shows them.
struct TreeValue {
  // Lexical name and value, in the byte order of the names: a short list
  // where a map would cost three times its text.
  std::vector<std::pair<std::string, std::string>> Attributes;
  std::string Text;  // own character data; empty when only white space

  bool operator==(const TreeValue&) const = default;
};

// What the rows of one node show that never changes while the review tree
// lives: made once per review tree and shared by every row of the node, so
// that a whole tree of rows copies no text. The bases of one tree are one
// block that each row's Basis shares, so the parent and the children a
// basis points at live as long as it does; their IDs are the row's Parent
// and Children.
struct RowBasis {
  std::string ID;
  const RowBasis* Parent = nullptr;  // null for the root: "" in JSON
  std::string Name;
  std::string_view Key;  // the element path, a text the tree's block keeps once for all its rows
  std::array<std::shared_ptr<const TreeValue>, 3> Values;  // base, local, remote; null where absent
  bool HasChildren = false;
  bool Changed = false;
  // The ID stands for several same-named siblings of one version (siblings
  // without a key, matched by content), or lies below such an ID: a
  // decision could not tell which element it means, so none is taken.
  bool Several = false;
  std::vector<const RowBasis*> Children;  // null in JSON when empty

  std::string_view parentID() const { return Parent != nullptr ? std::string_view(Parent->ID) : std::string_view(); }
};

// One row as the page receives it. A row without a basis (made by hand)
// shows empty texts, no children and null values.
struct TreeRow {
  std::array<bool, 2> Origin{};  // the result came from [local, remote]
  bool HasDecision = false;
  std::shared_ptr<const RowBasis> Basis;
  bool Conflict = false;
  bool Resolved = false;
  std::shared_ptr<const TreeValue> Result;  // null where the result lacks the node
  std::array<bool, 2> Take{};               // taking [local, remote] would change the result

  const RowBasis& basis() const;
};

// SameRow: whether two rows show the same, field by field: the same basis
// (the very object; a basis made again counts as changed) and an equal
// result. A field added to TreeRow belongs here too.
bool SameRow(const TreeRow& a, const TreeRow& b);

// The digest of an element's review signature (review_keys.h): the first
// half of a SHA-256, ample to tell signatures apart.
using SignatureDigest = std::array<unsigned char, 16>;

// Where one side's element of a node lies in that side's text (or, for
// the result, in the result's text), kept with the node so that the common
// rewrites and a node's text need no parsed tree.
struct ElementPlace {
  static constexpr uint32_t kAbsent = UINT32_MAX;
  size_t start = 0;  // the element's bytes: [start, end) of the text
  size_t end = 0;
  uint32_t number = kAbsent;  // Node::Number in a parse of the text
  bool selfClosing = false;
  // Every child element is the element of one of the node's children.
  bool childrenAreNodes = false;
  // Neither the element nor an ancestor declares a namespace, so its bytes
  // are its standalone text.
  bool plain = false;

  bool present() const { return number != kAbsent; }
};

// One node of the review tree. The nodes live in the session's map by ID
// and never move while the tree lives, so they point at each other.
struct ReviewNode {
  std::shared_ptr<const RowBasis> basis;
  ReviewNode* parent = nullptr;
  std::vector<ReviewNode*> children;   // in the order of basis->Children
  size_t position = 0;                 // in the tree's pre-order
  std::array<ElementPlace, 3> places;  // base, local, remote
  // The elements of the places while the session has the inputs' trees
  // loaded; null otherwise and where absent.
  std::array<const xmltree::Node*, 3> nodes{};
  // Review signatures, computed once: of the three elements when the tree
  // is built, of the result's element with every new result.
  std::array<SignatureDigest, 3> signatures{};
  // Whether the current result has the node (a decided node the result
  // lacks is shown with its decided content, which is not in the result's
  // text: its place is absent) and whether the first result had it; where
  // the current result has it, its signature's digest and its values, and
  // its element while the result's tree is loaded.
  bool inResult = false;
  bool inFirstResult = false;
  ElementPlace resultPlace;
  SignatureDigest resultSignature{};
  std::shared_ptr<const TreeValue> resultValue;
  const xmltree::Node* result = nullptr;

  const std::string& id() const { return basis->ID; }
  bool present(base::Side side) const { return places[base::Index(side)].present(); }
  // The element of side, or where that side lacks the node, of the first
  // of local, remote and base that has it; needs the inputs' trees.
  const xmltree::Node* source(base::Side side) const;
};

// The review nodes by ID; each key views the ID of its node's basis.
using ReviewNodes = std::unordered_map<std::string_view, ReviewNode>;

using LineRange = std::array<int, 2>;  // zero-based, end exclusive

struct NodeDetail {
  std::string ID;
  std::string Name;
  std::array<std::string, 3> XML;
  std::array<bool, 3> Present{};
  std::optional<NodeDecision> Decision;
  std::string ResultXML;
  bool ResultPresent = false;
  std::array<std::vector<LineRange>, 3> ConflictLines;  // null in JSON when empty
};

base::Json ToJSON(const TreeValue& v);
base::Json ToJSON(const TreeRow& r);
base::Json ToJSON(const NodeDetail& d);

}  // namespace tarnel::interactive
