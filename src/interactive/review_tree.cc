// The review tree of a session: building the nodes once per comparison and
// serving their rows with the dynamic fields.
#include <deque>
#include <memory>
#include <unordered_set>

#include "interactive/element_places.h"
#include "interactive/review_keys.h"
#include "interactive/session.h"
#include "interactive/tree_value.h"
#include "merge/identity.h"
#include "merge/identity_scope.h"
#include "xmltree/walk.h"

namespace tarnel::interactive {

namespace {

using xmltree::Node;

// What the rows' marks depend on besides the result: the decisions and the
// conflicts, found once per request for every node by its position in
// pre-order (a row is resolved by a decision on itself or an ancestor;
// walking up from every row would cost the square of the depth).
struct RowMarks {
  std::vector<const NodeDecision*> decision;
  std::vector<bool> conflict;
  std::vector<bool> resolved;
};

RowMarks marksOf(const ReviewNodes& nodes, const std::vector<ReviewNode*>& order, const DecisionMap& decisions,
                 const std::vector<merge::Conflict>& conflicts) {
  RowMarks m{std::vector<const NodeDecision*>(order.size()), std::vector<bool>(order.size()),
             std::vector<bool>(order.size())};
  for (const auto& [id, decision] : decisions) {
    if (auto it = nodes.find(id); it != nodes.end()) m.decision[it->second.position] = decision.get();
  }
  for (const merge::Conflict& c : conflicts) {
    if (auto it = nodes.find(c.TargetID); it != nodes.end()) m.conflict[it->second.position] = true;
  }
  if (decisions.empty()) return m;
  for (const ReviewNode* node : order) {
    m.resolved[node->position] =
        m.decision[node->position] != nullptr || (node->parent != nullptr && m.resolved[node->parent->position]);
  }
  return m;
}

TreeRow rowOf(const ReviewNode& node, const RowMarks& marks) {
  TreeRow r;
  r.Basis = node.basis;
  r.Result = node.resultValue;
  const NodeDecision* decision = marks.decision[node.position];
  r.HasDecision = decision != nullptr;
  // The result differs from base; a side equal to such a result is where
  // the result came from.
  const bool changed = node.resultSignature != node.signatures[0];
  for (int side = 0; side < 2; side++) {
    r.Take[side] = !node.basis->Several && node.signatures[side + 1] != node.resultSignature;
    r.Origin[side] = changed && !r.Take[side];
  }
  if (r.HasDecision && decision->Choice == "local") r.Origin = {true, false};
  if (r.HasDecision && decision->Choice == "remote") r.Origin = {false, true};
  r.Resolved = marks.resolved[node.position];
  r.Conflict = marks.conflict[node.position];
  return r;
}

// The values of the three elements, made once per review tree. Most
// elements are alike on two or three sides; alike sides share one value, so
// keeping them costs little memory.
std::array<std::shared_ptr<const TreeValue>, 3> inputValues(const std::array<const Node*, 3>& elements) {
  std::array<std::shared_ptr<const TreeValue>, 3> values;
  for (size_t side = 0; side < 3; side++) {
    if (elements[side] == nullptr) continue;
    auto value = std::make_shared<const TreeValue>(treeValue(*elements[side]));
    for (size_t earlier = 0; earlier < side; earlier++) {
      if (values[earlier] && *values[earlier] == *value) value = values[earlier];
    }
    values[side] = std::move(value);
  }
  return values;
}

// markChildrenAreNodes sets ElementPlace::childrenAreNodes: of two
// elements with one node ID only the last is the node's, so the other's
// parent has a child element that stands for no child node.
void markChildrenAreNodes(const std::vector<ReviewNode*>& order,
                          const std::vector<std::unique_ptr<xmltree::Document>>& docs) {
  for (size_t side = 0; side < 3; side++) {
    std::vector<const ReviewNode*> owners(docs[side]->NodesMade());
    for (const ReviewNode* node : order) {
      if (node->nodes[side] != nullptr) owners[node->nodes[side]->Number] = node;
    }
    for (ReviewNode* node : order) {
      const Node* element = node->nodes[side];
      if (element == nullptr) continue;
      bool all = true;
      for (const xmltree::Part& p : element->Parts) {
        if (p.Kind != xmltree::PartKind::Element) continue;
        all = all && owners[p.Element()->Number] != nullptr && owners[p.Element()->Number]->parent == node;
      }
      node->places[side].childrenAreNodes = all;
    }
  }
}

}  // namespace

void Session::buildReview() {
  ReviewNodes built;
  if (!decisions) decisions = std::make_shared<const DecisionMap>();
  scope = std::make_shared<const merge::IdentityScope>(merge::IdentityScopeOf(*report, *docs[1]->Root));
  merge::Identities ids(scope);
  // The bases are filled in while the tree is built, in one block that
  // never moves them; the nodes hold them read-only. Until the pre-order is
  // known, a node's position is the index of its basis here.
  struct Block {
    std::deque<RowBasis> bases;
    std::unordered_set<std::string> keys;
  };
  auto block = std::make_shared<Block>();
  std::deque<RowBasis>& bases = block->bases;
  std::array<std::vector<ElementPlace>, 3> places;
  for (int side = 0; side < 3; side++) {
    const xmltree::Node& root = *docs[side]->Root;
    std::vector<ReviewNode*> visited;
    const std::vector<SignatureDigest> digests = signatureDigests(root);
    places[side] = placesOf(elementsByNumber(*docs[side]));
    xmltree::WalkPreOrder(root, [&](const xmltree::Node& element, int32_t parent, int) {
      auto it = built.find(ids.ID(element));
      if (it == built.end()) {
        // The key views the ID its basis keeps: made first, never moved.
        RowBasis& basis = bases.emplace_back();
        basis.ID = ids.ID(element);
        basis.Name = nodeLabel(element);
        basis.Key = *block->keys.insert(ids.Path(element)).first;
        it = built.try_emplace(basis.ID).first;
        ReviewNode& node = it->second;
        node.position = bases.size() - 1;
        for (SignatureDigest& d : node.signatures) d = absentDigest();
        node.resultSignature = absentDigest();
        if (parent >= 0) {
          node.parent = visited[static_cast<size_t>(parent)];
          node.parent->children.push_back(&node);
        }
      }
      ReviewNode& node = it->second;
      if (node.nodes[side] != nullptr) bases[node.position].Several = true;
      node.nodes[side] = &element;
      node.places[side] = places[side][element.Number];
      node.signatures[side] = digests[element.Number];
      visited.push_back(&node);
    });
  }
  // Pre-order through the children, from the root.
  std::vector<ReviewNode*> order;
  order.reserve(built.size());
  std::vector<ReviewNode*> stack{&built.at("root")};
  while (!stack.empty()) {
    ReviewNode* node = stack.back();
    stack.pop_back();
    const size_t made = node->position;
    RowBasis& basis = bases[made];
    node->position = order.size();
    order.push_back(node);
    if (node->parent != nullptr) {
      basis.Parent = node->parent->basis.get();
      basis.Several = basis.Several || basis.Parent->Several;
    }
    const std::array<const xmltree::Node*, 3>& n = node->nodes;
    const std::string base = nodeSurface(n[0]);
    basis.Changed = base != nodeSurface(n[1]) || base != nodeSurface(n[2]);
    basis.Values = inputValues(n);
    basis.HasChildren = !node->children.empty();
    for (const ReviewNode* child : node->children) basis.Children.push_back(&bases[child->position]);
    for (auto child = node->children.rbegin(); child != node->children.rend(); ++child) stack.push_back(*child);
    node->basis = std::shared_ptr<const RowBasis>(block, &basis);
  }
  markChildrenAreNodes(order, docs);
  nodes = std::move(built);
  nodeOrder = std::move(order);
}

Result<std::vector<TreeRow>> Session::Tree(std::string_view parentID) {
  std::lock_guard lock(mu);
  if (phase != kPhaseCompared || !nodes) return Fail("сначала выполните сравнение");
  const RowMarks marks = marksOf(*nodes, nodeOrder, *decisions, conflicts);
  if (parentID.empty()) return std::vector<TreeRow>{rowOf(nodes->at("root"), marks)};
  auto parent = nodes->find(std::string(parentID));
  if (parent == nodes->end()) return Fail("ветвь не найдена");
  std::vector<TreeRow> rows;
  rows.reserve(parent->second.children.size());
  for (const ReviewNode* child : parent->second.children) rows.push_back(rowOf(*child, marks));
  return rows;
}

Result<std::vector<TreeRow>> Session::Navigation() {
  std::lock_guard lock(mu);
  if (phase != kPhaseCompared || !nodes) return Fail("сначала выполните сравнение");
  const RowMarks marks = marksOf(*nodes, nodeOrder, *decisions, conflicts);
  std::vector<TreeRow> rows;
  rows.reserve(nodeOrder.size());
  for (const ReviewNode* node : nodeOrder) rows.push_back(rowOf(*node, marks));
  return rows;
}

}  // namespace tarnel::interactive
