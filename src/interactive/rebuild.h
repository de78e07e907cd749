// The recomputation's rewrite of one input: the input parsed again, every
// decided node's content written in at its place, and the ancestors that
// the decisions need but a side lacks (or that the first result did not
// have) rebuilt as scaffolds, the same on every side. The review nodes give
// each element its node; the result is the rewritten input as bytes in its
// own encoding.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "base/side.h"
#include "interactive/decision.h"
#include "interactive/review.h"
#include "merge/identity_scope.h"
#include "xmltree/document.h"

namespace tarnel::interactive {

// What every side's rewrite reads; built once per recomputation.
struct RebuildPlan {
  RebuildPlan(const ReviewNodes& nodes, const std::vector<ReviewNode*>& order,
              std::function<Result<std::string>()> firstResult, std::shared_ptr<const merge::IdentityScope> scope,
              std::function<std::vector<const xmltree::Node*>(const xmltree::Node&)> identityPathNodes)
      : nodes(nodes),
        order(order),
        firstResult(std::move(firstResult)),
        scope(std::move(scope)),
        identityPathNodes(std::move(identityPathNodes)),
        decided(order.size()),
        preferred(order.size()) {}

  const ReviewNodes& nodes;
  const std::vector<ReviewNode*>& order;  // the review nodes in pre-order
  // The first result's text, made again when a scaffold needs it.
  std::function<Result<std::string>()> firstResult;
  std::shared_ptr<const merge::IdentityScope> scope;
  std::function<std::vector<const xmltree::Node*>(const xmltree::Node&)> identityPathNodes;
  // By position in pre-order: the decision on the node, or null; and for
  // the decided nodes and their ancestors (the nodes the decisions need)
  // the side each is scaffolded from (that of its first decided
  // descendant in pre-order), none for the others.
  std::vector<const NodeDecision*> decided;
  std::vector<std::optional<base::Side>> preferred;

  bool needed(const ReviewNode& node) const { return preferred[node.position].has_value(); }

  // The first result's element of a node it had. Only scaffolds need that
  // tree, so it is parsed again when first asked for, once for every side.
  const xmltree::Node* firstResultElement(const ReviewNode& node);

  // The review node of an element of any side or of the first result; null
  // for any other element. The sides are rebuilt side by side: the map
  // behind it is made once, by the first side that asks.
  const ReviewNode* nodeOf(const xmltree::Node* element);

 private:
  void parseFirstResult();

  std::once_flag firstResultParsed_;
  std::unique_ptr<xmltree::Document> firstResultDoc_;
  std::vector<const xmltree::Node*> firstResultElements_;  // by position in pre-order
  std::once_flag nodesByElementMade_;
  std::unordered_map<const xmltree::Node*, const ReviewNode*> nodesByElement_;
};

// One side's rewrite: its text, or where the decisions leave it as it
// was read, only that.
struct Rewrite {
  bool same = false;
  std::string text;  // where not same
};

// rebuildSpliced: the rewrite of side written straight from its text,
// without a tree, where it is certain to be what rebuildSide would write;
// null otherwise. text is the side's UTF-8 text (empty for another
// encoding). Needs no loaded trees.
std::optional<Rewrite> rebuildSpliced(const RebuildPlan& plan, base::Side side, const xmltree::Format& format,
                                      std::string_view text);

// rebuildSide rewrites input, whose parse is sessionDoc, for side; the review nodes must point at the elements of the
// session's trees. The three sides may be rebuilt at the same time: the
// plan is only read (identityPathNodes must only read too).
Result<std::string> rebuildSide(RebuildPlan& plan, base::Side side, const xmltree::Document& sessionDoc,
                                std::string_view input);

}  // namespace tarnel::interactive
