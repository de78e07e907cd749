// The recomputation's rewrite of one input: the input parsed again, every
// decided node's content written in at its place, and the ancestors that
// the decisions need but a side lacks (or that the first result did not
// have) rebuilt as scaffolds, the same on every side. The rows give each
// element its node ID; the result is the rewritten input as bytes in its
// own encoding.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "interactive/decision.h"
#include "interactive/review.h"
#include "xmltree/document.h"

namespace tarnel::interactive {

// What every side's rewrite reads; built once per recomputation.
struct RebuildPlan {
  RebuildPlan(const std::unordered_map<std::string, ReviewNode>& nodes, const DecisionMap& decisions,
              const std::unordered_map<std::string, const xmltree::Node*>& initialCenter,
              std::function<const xmltree::Node*(const std::string&, int)> sourceNode,
              std::function<std::vector<const xmltree::Node*>(const xmltree::Node&)> identityPathNodes)
      : nodes(nodes),
        decisions(decisions),
        initialCenter(initialCenter),
        sourceNode(std::move(sourceNode)),
        identityPathNodes(std::move(identityPathNodes)) {}

  const std::unordered_map<std::string, ReviewNode>& nodes;
  const DecisionMap& decisions;
  const std::unordered_map<std::string, const xmltree::Node*>& initialCenter;
  std::function<const xmltree::Node*(const std::string&, int)> sourceNode;
  std::function<std::vector<const xmltree::Node*>(const xmltree::Node&)> identityPathNodes;
  // The decided IDs and their ancestors, and the side each of them is
  // scaffolded from (that of its first decided descendant in pre-order).
  std::unordered_set<std::string> needed;
  std::unordered_map<std::string, int> preferred;

  // The node ID of an element of any row or of the first result; null for
  // any other element. The sides are rebuilt side by side: the map behind
  // it is made once, by the first side that asks.
  const std::string* centerID(const xmltree::Node* element);

 private:
  std::once_flag centerIDsMade_;
  std::unordered_map<const xmltree::Node*, const std::string*> centerIDs_;
};

// rebuildSide rewrites input, whose parse is sessionDoc, for side (0 base,
// 1 local, 2 remote). The three sides may be rebuilt at the same time: the
// plan is only read (sourceNode and identityPathNodes must only read too).
Result<std::string> rebuildSide(RebuildPlan& plan, int side, const xmltree::Document& sessionDoc,
                                std::string_view input);

}  // namespace tarnel::interactive
