// The review tree: one row per node identity over base, local and remote,
// with the current result in the centre. Rows are built once per comparison;
// their dynamic fields (result, take arrows, origin, marks) are computed on
// every request from the session's current result.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "interactive/decision.h"
#include "xmltree/document.h"

namespace tarnel::interactive {

// The values of one element as the page shows them.
struct TreeValue {
  std::map<std::string, std::string> Attributes;  // lexical name → value, byte order
  std::string Text;                               // own character data; empty when only white space

  bool operator==(const TreeValue&) const = default;
};

struct TreeRow {
  std::array<bool, 2> Origin{};  // the result came from [local, remote]
  bool HasDecision = false;
  std::string ID;
  std::string Parent;
  std::string Name;
  std::string Key;
  // Base, local, remote; null where absent. They never change while the
  // review tree lives, so every row of a node shares them.
  std::optional<std::array<std::shared_ptr<const TreeValue>, 3>> Values;
  bool HasChildren = false;
  bool Changed = false;
  bool Conflict = false;
  bool Resolved = false;
  std::vector<std::string> Children;  // null in JSON when empty
  std::optional<TreeValue> Result;
  std::array<bool, 2> Take{};  // taking [local, remote] would change the result
};

// The digest of an element's review signature (review_keys.h).
using SignatureDigest = std::array<unsigned char, 32>;

struct ReviewNode {
  TreeRow row;                                  // with Values; its dynamic fields are made by row()
  std::array<const xmltree::Node*, 3> nodes{};  // base, local, remote; null where absent
  // Review signatures, computed once: of the three elements when the tree
  // is built, of the result's element with every new result.
  std::array<SignatureDigest, 3> signatures{};
  SignatureDigest resultSignature{};
};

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
