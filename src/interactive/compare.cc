// The comparison: building the review tree and computing the result with
// every decision written into the three inputs.
#include <algorithm>

#include "base/memory.h"
#include "base/parallel.h"
#include "interactive/rebuild.h"
#include "interactive/review_keys.h"
#include "interactive/session.h"
#include "merge/driver.h"
#include "merge/identity.h"
#include "merge/identity_scope.h"
#include "xmltree/parse.h"
#include "xmltree/walk.h"

namespace tarnel::interactive {

namespace {

using xmltree::Node;

// The result tree with the element of every node ID, and the digests of
// their review signatures.
struct Center {
  std::unique_ptr<xmltree::Document> doc;
  std::unordered_map<std::string, const Node*> byID;
  std::unordered_map<std::string, SignatureDigest> signatures;
};

// centerOf parses the result (or its preview) and maps every element by
// node ID. A decided node the result lacks (conflicts keep it out of the
// preview) is shown with its decided content.
Result<Center> centerOf(std::string_view preview, std::shared_ptr<const merge::IdentityScope> scope,
                        const DecisionMap& decisions) {
  auto parsed = xmltree::Parse(preview);
  if (!parsed) return Fail(parsed.error());
  Center c;
  c.doc = std::move(*parsed);
  merge::Identities ids(std::move(scope));
  xmltree::WalkPreOrder(*c.doc->Root, [&](const Node& e, int32_t, int) { c.byID[std::string(ids.ID(e))] = &e; });
  const std::vector<SignatureDigest> digests = signatureDigests(*c.doc->Root);
  for (const auto& [id, e] : c.byID) c.signatures[id] = digests[e->Number];
  for (const auto& [id, decision] : decisions) {
    if (decision->XML.empty() || c.byID.contains(id)) continue;
    auto shown = xmltree::Parse(decision->XML);
    if (!shown) continue;
    const Node* imported = c.doc->Import(*(*shown)->Root);
    c.byID[id] = imported;
    c.signatures[id] = signatureDigests(*imported)[imported->Number];
  }
  return c;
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
    // Which IDs the decisions need, and the side each is scaffolded from.
    RebuildPlan plan(
        *nodes, decided, initialCenter, [this](const std::string& id, int side) { return sourceNode(id, side); },
        [this](const xmltree::Node& e) { return identityPathNodes(e); });
    for (const std::string& id : nodeOrder) {
      auto d = decided.find(id);
      if (d == decided.end()) continue;
      const std::string& choice = d->second->Choice;
      const ReviewNode& node = nodes->at(id);
      const int source = choice == "remote" ? 2 : choice == "base" ? 0 : choice == "xml" ? (node.nodes[1] ? 1 : 2) : 1;
      for (std::string up = id; !up.empty(); up = nodes->at(up).row.Parent) {
        if (plan.needed.insert(up).second) plan.preferred[up] = source;
      }
    }
    std::array<std::string, 3> inputs;
    if (plan.needed.empty()) {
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
        bool covered = false;
        for (auto it = nodes->find(id); !covered && it != nodes->end(); it = nodes->find(it->second.row.Parent)) {
          covered = decided.contains(it->first);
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
    std::unordered_map<std::string_view, size_t> positions;
    for (size_t i = 0; i < nodeOrder.size(); i++) positions.emplace(nodeOrder[i], i);
    std::stable_sort(sorted.begin(), sorted.end(), [&](const merge::Conflict& a, const merge::Conflict& b) {
      const size_t pa = positions.at(a.TargetID), pb = positions.at(b.TargetID);
      if (pa != pb) return pa < pb;
      return a.Reason < b.Reason;
    });

    const std::string& preview = !merged->Data.empty()          ? merged->Data
                                 : !merged->PreviewData.empty() ? merged->PreviewData
                                                                : inputs[0];
    auto scope = std::make_shared<const merge::IdentityScope>(merge::IdentityScopeOf(*report, *docs[1]->Root));
    auto next = centerOf(preview, scope, decided);
    if (!next) return next.error();
    const bool initialComparison = phase != kPhaseCompared;

    // Commit.
    phase = kPhaseCompared;
    conflicts = std::move(sorted);
    result = std::move(merged->Data);
    if (initialComparison) {
      moveConflicts.clear();
      for (const merge::Conflict& c : merged->Conflicts) {
        if (!c.RelatedIDs.empty()) moveConflicts.push_back(c);
      }
      // The first result's tree stays for the whole comparison and is never
      // changed, so the current result may share it until the next one.
      initialCenterDoc = std::move(next->doc);
      initialCenter = next->byID;
    }
    for (auto& [id, node] : *nodes) {
      auto s = next->signatures.find(id);
      node.resultSignature = s == next->signatures.end() ? absentDigest() : s->second;
    }
    centerDoc = std::move(next->doc);
    center = std::move(next->byID);
    return std::nullopt;
  }();
  // Everything the recomputation built and dropped is free now.
  base::ReleaseFreeMemory();
  return {state(), failure};
}

}  // namespace tarnel::interactive
