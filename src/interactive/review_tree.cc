// The review tree of a session: building the rows once per comparison and
// serving them with their dynamic fields.
#include <memory>
#include <optional>
#include <unordered_set>

#include "interactive/review_keys.h"
#include "interactive/session.h"
#include "interactive/tree_value.h"
#include "merge/identity.h"
#include "merge/identity_scope.h"
#include "xmltree/walk.h"

namespace tarnel::interactive {

namespace {

using xmltree::Node;

// What the dynamic fields of rows are computed from; built once for many
// rows.
struct RowContext {
  const std::unordered_map<std::string, ReviewNode>& nodes;
  const DecisionMap& decisions;
  const std::unordered_map<std::string, const Node*>& center;
  std::unordered_set<std::string_view> conflictTargets;
  // For a whole tree of rows: the IDs with a decision on themselves or an
  // ancestor, found once from the top down (walking up from every row
  // would cost the square of the depth).
  std::optional<std::unordered_set<std::string_view>> resolvedIDs;
};

bool resolved(const RowContext& ctx, const ReviewNode& node) {
  if (ctx.decisions.empty()) return false;
  if (ctx.resolvedIDs) return ctx.resolvedIDs->contains(node.row.ID);
  for (const ReviewNode* n = &node;;) {
    if (ctx.decisions.contains(n->row.ID)) return true;
    if (n->row.Parent.empty()) return false;
    auto parent = ctx.nodes.find(n->row.Parent);
    if (parent == ctx.nodes.end()) return false;
    n = &parent->second;
  }
}

TreeRow rowOf(const RowContext& ctx, const ReviewNode& node) {
  TreeRow r = node.row;
  auto decision = ctx.decisions.find(r.ID);
  r.HasDecision = decision != ctx.decisions.end();
  if (auto it = ctx.center.find(r.ID); it != ctx.center.end()) r.Result = treeValue(*it->second);
  // The result differs from base; a side equal to such a result is where
  // the result came from.
  const bool changed = node.resultSignature != node.signatures[0];
  for (int side = 0; side < 2; side++) {
    r.Take[side] = node.signatures[side + 1] != node.resultSignature;
    r.Origin[side] = changed && !r.Take[side];
  }
  if (r.HasDecision && decision->second->Choice == "local") r.Origin = {true, false};
  if (r.HasDecision && decision->second->Choice == "remote") r.Origin = {false, true};
  r.Resolved = resolved(ctx, node);
  r.Conflict = ctx.conflictTargets.contains(r.ID);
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

std::unordered_set<std::string_view> targetsOf(const std::vector<merge::Conflict>& conflicts) {
  std::unordered_set<std::string_view> out;
  for (const merge::Conflict& c : conflicts) out.insert(c.TargetID);
  return out;
}

const DecisionMap& noDecisions() {
  static const DecisionMap empty;
  return empty;
}

}  // namespace

void Session::buildReview() {
  std::unordered_map<std::string, ReviewNode> built;
  if (!decisions) decisions = std::make_shared<const DecisionMap>();
  auto scope = std::make_shared<const merge::IdentityScope>(merge::IdentityScopeOf(*report, *docs[1]->Root));
  merge::Identities ids(scope);
  for (int side = 0; side < 3; side++) {
    const xmltree::Node& root = *docs[side]->Root;
    std::vector<std::string> visitIDs;
    const std::vector<SignatureDigest> digests = signatureDigests(root);
    xmltree::WalkPreOrder(root, [&](const xmltree::Node& element, int32_t parent, int) {
      std::string id(ids.ID(element));
      auto [it, fresh] = built.try_emplace(id);
      ReviewNode& node = it->second;
      if (fresh) {
        node.row.ID = id;
        node.row.Parent = parent < 0 ? std::string() : visitIDs[static_cast<size_t>(parent)];
        node.row.Name = nodeLabel(element);
        node.row.Key = ids.Path(element);
        for (SignatureDigest& d : node.signatures) d = absentDigest();
        node.resultSignature = absentDigest();
        if (parent >= 0) {
          TreeRow& parentRow = built.at(node.row.Parent).row;
          parentRow.Children.push_back(id);
          parentRow.HasChildren = true;
        }
      }
      node.nodes[side] = &element;
      node.signatures[side] = digests[element.Number];
      visitIDs.push_back(std::move(id));
    });
  }
  // Pre-order through the children lists, from the root.
  std::vector<std::string> order;
  std::vector<const std::string*> stack{&built.at("root").row.ID};
  while (!stack.empty()) {
    const std::string* id = stack.back();
    stack.pop_back();
    order.push_back(*id);
    ReviewNode& node = built.at(*id);
    const std::array<const xmltree::Node*, 3>& n = node.nodes;
    const std::string base = nodeSurface(n[0]);
    node.row.Changed = base != nodeSurface(n[1]) || base != nodeSurface(n[2]);
    node.row.Values = inputValues(n);
    for (auto child = node.row.Children.rbegin(); child != node.row.Children.rend(); ++child) stack.push_back(&*child);
  }
  nodes = std::move(built);
  nodeOrder = std::move(order);
}

TreeRow Session::row(const std::string& id) const {
  RowContext ctx{*nodes, decisions ? *decisions : noDecisions(), center, targetsOf(conflicts), std::nullopt};
  return rowOf(ctx, nodes->at(id));
}

Result<std::vector<TreeRow>> Session::Tree(std::string_view parentID) {
  std::lock_guard lock(mu);
  if (phase != kPhaseCompared || !nodes) return Fail("сначала выполните сравнение");
  if (parentID.empty()) return std::vector<TreeRow>{row("root")};
  auto parent = nodes->find(std::string(parentID));
  if (parent == nodes->end()) return Fail("ветвь не найдена");
  RowContext ctx{*nodes, decisions ? *decisions : noDecisions(), center, targetsOf(conflicts), std::nullopt};
  std::vector<TreeRow> rows;
  for (const std::string& child : parent->second.row.Children) rows.push_back(rowOf(ctx, nodes->at(child)));
  return rows;
}

Result<std::vector<TreeRow>> Session::Navigation() {
  std::lock_guard lock(mu);
  if (phase != kPhaseCompared || !nodes) return Fail("сначала выполните сравнение");
  RowContext ctx{*nodes, decisions ? *decisions : noDecisions(), center, targetsOf(conflicts), std::nullopt};
  if (!ctx.decisions.empty()) {
    ctx.resolvedIDs.emplace();
    for (const std::string& id : nodeOrder) {
      const std::string& parent = nodes->at(id).row.Parent;
      if (ctx.decisions.contains(id) || ctx.resolvedIDs->contains(parent)) ctx.resolvedIDs->insert(id);
    }
  }
  std::vector<TreeRow> rows;
  rows.reserve(nodeOrder.size());
  for (const std::string& id : nodeOrder) rows.push_back(rowOf(ctx, nodes->at(id)));
  return rows;
}

}  // namespace tarnel::interactive
