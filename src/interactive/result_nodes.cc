/*
 * Ties the elements of a result tree to the review nodes. resultElements walks the tree, derives
 * each element's ID from its parent's and files the element under its review node's position;
 * nodes not found in the tree stay null. attachResult copies these pointers into the nodes, then
 * fills gaps from the decisions' own text.
 */
#include "interactive/result_nodes.h"

#include <array>
#include <string_view>

#include "merge/identity.h"
#include "xmltree/parse.h"
#include "xmltree/walk.h"

namespace tarnel::interactive {

std::vector<const xmltree::Node*> resultElements(const ReviewNodes& nodes, const xmltree::Document& doc,
                                                 std::shared_ptr<const merge::IdentityScope> scope) {
  std::vector<const xmltree::Node*> out(nodes.size());
  // Node IDs from the top down, each from its parent's.
  merge::Identities ids(std::move(scope));
  // What a child needs from its parent to get its own ID. Pre-order puts each parent into visits
  // before its children.
  struct Visit {
    int chain = -1;
    std::array<char, 24> id{};
  };
  std::vector<Visit> visits;
  auto idOf = [&](size_t visit) {
    return visit == 0 ? std::string_view("root") : std::string_view(visits[visit].id.data(), visits[visit].id.size());
  };
  std::string key;
  xmltree::WalkPreOrder(*doc.Root, [&](const xmltree::Node& e, int32_t parent, int) {
    Visit v;
    v.chain = ids.Chain(parent < 0 ? -1 : visits[static_cast<size_t>(parent)].chain, e);
    if (parent >= 0) v.id = ids.ChildID(idOf(static_cast<size_t>(parent)), v.chain, e);
    visits.push_back(v);
    key.assign(idOf(visits.size() - 1));
    if (auto it = nodes.find(key); it != nodes.end()) out[it->second.position] = &e;
  });
  return out;
}

std::vector<ReviewNode*> attachResult(ReviewNodes& nodes, const std::vector<ReviewNode*>& order, xmltree::Document& doc,
                                      const std::vector<const xmltree::Node*>& elements, const DecisionMap& decisions) {
  for (ReviewNode* node : order) node->result = elements[node->position];
  std::vector<ReviewNode*> imported;
  for (const auto& [id, decision] : decisions) {
    auto it = nodes.find(id);
    if (decision->XML.empty() || it == nodes.end() || it->second.result != nullptr) continue;
    auto shown = xmltree::Parse(decision->XML);
    if (!shown) continue;
    // The parsed document lasts for this pass only, so its root is imported into doc, and the node
    // points at the import.
    it->second.result = doc.Import(*(*shown)->Root);
    imported.push_back(&it->second);
  }
  return imported;
}

}  // namespace tarnel::interactive
