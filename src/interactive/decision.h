// A decision of the user about one node of the review tree: the content the
// node gets in the result, written into all three versions before merging.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "base/error.h"
#include "base/json.h"

namespace tarnel::interactive {

struct NodeDecision {
  std::string ID;
  std::string Choice;  // stored: "base", "local", "remote", "xml"; asked: also "take-local", "take-remote", "reset"
  std::string XML;     // one element's XML; empty removes the node
  // How many of the user's decisions this one holds: those on nodes below
  // a decided node are folded into its decision. Not part of the JSON.
  int Steps = 1;
  bool operator==(const NodeDecision&) const = default;
};

// Decisions by node ID. Never changed in place once shared: the undo list
// holds earlier maps. The entries are shared too, so that a hundred maps on
// the undo list that differ in one decision each hold every decision's text
// once.
using DecisionMap = std::map<std::string, std::shared_ptr<const NodeDecision>>;

inline constexpr size_t kUndoLimit = 100;

base::Json ToJSON(const NodeDecision& d);
// Strict decoding of a request body: unknown keys or wrong types are refused.
Result<NodeDecision> DecisionFromJSON(const base::Json& j);

}  // namespace tarnel::interactive
