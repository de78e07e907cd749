// The comparison: building the review tree and computing the result with
// every decision written into the three inputs.
#include <algorithm>

#include "base/memory.h"
#include "base/parallel.h"
#include "interactive/rebuild.h"
#include "interactive/result_nodes.h"
#include "interactive/review_keys.h"
#include "interactive/session.h"
#include "interactive/tree_value.h"
#include "merge/driver.h"
#include "merge/identity.h"
#include "merge/identity_scope.h"
#include "xmltree/parse.h"
#include "xmltree/walk.h"

namespace tarnel::interactive {

namespace {

using xmltree::Node;

// sameValue: the two elements show the same values (treeValue), known
// without making them: the same attributes as written, none a namespace
// declaration (whether one shows depends on the ancestors), and the same
// pieces of own text. False where that does not tell.
bool sameValue(const Node& a, const Node& b) {
  if (a.Attributes.size() != b.Attributes.size()) return false;
  for (size_t i = 0; i < a.Attributes.size(); i++) {
    const xmltree::Attribute& x = a.Attributes[i];
    const xmltree::Attribute& y = b.Attributes[i];
    if (xmltree::IsNamespaceDeclaration(x) || x.LexicalName != y.LexicalName || x.Value != y.Value) return false;
  }
  auto isText = [](const xmltree::Part& p) {
    return p.Kind == xmltree::PartKind::Text || p.Kind == xmltree::PartKind::CData;
  };
  auto x = a.Parts.begin(), y = b.Parts.begin();
  while (true) {
    while (x != a.Parts.end() && !isText(*x)) ++x;
    while (y != b.Parts.end() && !isText(*y)) ++y;
    if (x == a.Parts.end() || y == b.Parts.end()) return x == a.Parts.end() && y == b.Parts.end();
    if (x->Text != y->Text) return false;
    ++x;
    ++y;
  }
}

// resultValue: the values of the node's result element, shared with a
// side's where they are the same (as they mostly are), so that a new
// result makes few values.
std::shared_ptr<const TreeValue> resultValue(const ReviewNode& node) {
  for (size_t side : {1, 2, 0}) {
    if (node.nodes[side] != nullptr && sameValue(*node.result, *node.nodes[side])) return node.basis->Values[side];
  }
  return std::make_shared<const TreeValue>(treeValue(*node.result));
}

// showResult gives every review node its element of the result tree, with
// that element's signature digest and values. A decided node the result
// lacks (conflicts keep it out of the preview) is shown with its decided
// content, imported into the result's document.
void showResult(std::unordered_map<std::string, ReviewNode>& nodes, const std::vector<ReviewNode*>& order,
                xmltree::Document& doc, std::shared_ptr<const merge::IdentityScope> scope,
                const DecisionMap& decisions) {
  // Both walks only read the tree, and the digests touch no review node.
  std::vector<SignatureDigest> digests;
  std::vector<const Node*> elements;
  base::SideBySide(doc.Source.size(), {[&] { digests = signatureDigests(*doc.Root); },
                                       [&] { elements = resultElements(nodes, doc, std::move(scope)); }});
  for (ReviewNode* node : order) node->result = elements[node->position];
  for (const auto& [id, decision] : decisions) {
    auto it = nodes.find(id);
    if (decision->XML.empty() || it == nodes.end() || it->second.result != nullptr) continue;
    auto shown = xmltree::Parse(decision->XML);
    if (!shown) continue;
    const Node* imported = doc.Import(*(*shown)->Root);
    it->second.result = imported;
    it->second.resultSignature = signatureDigests(*imported)[imported->Number];
  }
  for (ReviewNode* node : order) {
    if (node->result == nullptr) {
      node->resultSignature = absentDigest();
      node->resultValue = nullptr;
      continue;
    }
    // An imported element is numbered after the parsed ones; its digest is
    // set above.
    if (node->result->Number < digests.size()) node->resultSignature = digests[node->result->Number];
    node->resultValue = resultValue(*node);
  }
}

}  // namespace

std::pair<State, std::optional<base::Error>> Session::Compare() {
  std::lock_guard lock(mu);
  if (closed) return {state(), Error{"операция завершена"}};
  if (!report || !report->Ready) return {state(), Error{"сначала настройте все недостающие правила"}};
  if (Options.Mode == "rules") return {state(), Error{"открыт режим редактирования правил"}};
  if (!nodes) buildReview();
  return recompare();
}

std::pair<State, std::optional<base::Error>> Session::recompare() {
  auto failure = [&]() -> std::optional<base::Error> {
    const DecisionMap& decided = *decisions;
    auto scope = std::make_shared<const merge::IdentityScope>(merge::IdentityScopeOf(*report, *docs[1]->Root));
    // Which nodes the decisions need, and the side each is scaffolded from.
    RebuildPlan plan(*nodes, nodeOrder, firstResult, scope,
                     [this](const xmltree::Node& e) { return identityPathNodes(e); });
    for (const auto& [id, decision] : decided) plan.decided[nodes->at(id).position] = decision.get();
    for (const ReviewNode* node : nodeOrder) {
      const NodeDecision* d = plan.decided[node->position];
      if (d == nullptr) continue;
      const std::string& choice = d->Choice;
      const int source = choice == "remote" ? 2 : choice == "base" ? 0 : choice == "xml" ? (node->nodes[1] ? 1 : 2) : 1;
      for (const ReviewNode* up = node; up != nullptr && plan.preferred[up->position] < 0; up = up->parent) {
        plan.preferred[up->position] = source;
      }
    }
    std::array<std::string, 3> inputs;
    if (decided.empty()) {
      // Without decisions every input is written back as it was read: the
      // tree is lossless.
      inputs = input;
    } else {
      std::array<Result<std::string>, 3> rebuilt;
      auto rebuild = [&](size_t side) {
        rebuilt[side] = rebuildSide(plan, static_cast<int>(side), *docs[side], input[side]);
      };
      base::SideBySide(input[0].size() + input[1].size() + input[2].size(),
                       {[&] { rebuild(0); }, [&] { rebuild(1); }, [&] { rebuild(2); }});
      for (size_t side = 0; side < 3; side++) {
        if (!rebuilt[side]) return rebuilt[side].error();
        inputs[side] = std::move(*rebuilt[side]);
      }
    }

    // The move conflicts of the first comparison stay open for their related
    // nodes that no decision covers.
    std::vector<merge::Conflict> pending;
    for (const merge::Conflict& c : moveConflicts) {
      merge::Conflict remaining = c;
      remaining.RelatedIDs.clear();
      for (const std::string& id : c.RelatedIDs) {
        auto it = nodes->find(id);
        bool covered = false;
        for (const ReviewNode* up = it == nodes->end() ? nullptr : &it->second; !covered && up != nullptr;
             up = up->parent) {
          covered = plan.decided[up->position] != nullptr;
        }
        if (!covered) remaining.RelatedIDs.push_back(id);
      }
      if (!remaining.RelatedIDs.empty()) pending.push_back(std::move(remaining));
    }

    auto merged = merge::MergeWithPendingConflicts(inputs[0], inputs[1], inputs[2], db, pending);
    if (!merged) return merged.error();
    if (merged->NeedsRules) {
      return Error{"изменение требует новых правил сопоставления; проверьте имена и ключи узла"};
    }
    std::vector<merge::Conflict> sorted = merged->Conflicts;
    for (merge::Conflict& c : sorted) {
      if (!nodes->contains(c.TargetID)) c.TargetID = "root";
    }
    std::stable_sort(sorted.begin(), sorted.end(), [&](const merge::Conflict& a, const merge::Conflict& b) {
      const size_t pa = nodes->at(a.TargetID).position, pb = nodes->at(b.TargetID).position;
      if (pa != pb) return pa < pb;
      return a.Reason < b.Reason;
    });

    const std::string& preview = !merged->Data.empty()          ? merged->Data
                                 : !merged->PreviewData.empty() ? merged->PreviewData
                                                                : inputs[0];
    auto next = xmltree::Parse(preview);
    if (!next) return next.error();
    const bool initialComparison = phase != kPhaseCompared;

    // Commit.
    phase = kPhaseCompared;
    conflicts = std::move(sorted);
    if (initialComparison) firstResult = preview;
    result = std::move(merged->Data);
    showResult(*nodes, nodeOrder, **next, scope, decided);
    centerDoc = std::move(*next);
    if (initialComparison) {
      moveConflicts.clear();
      for (const merge::Conflict& c : merged->Conflicts) {
        if (!c.RelatedIDs.empty()) moveConflicts.push_back(c);
      }
      for (ReviewNode* node : nodeOrder) node->inFirstResult = node->result != nullptr;
    }
    return std::nullopt;
  }();
  // Everything the recomputation built and dropped is free now.
  base::ReleaseFreeMemory();
  return {state(), failure};
}

}  // namespace tarnel::interactive
