// The comparison: building the review tree and computing the result with
// every decision written into the three inputs.
#include <algorithm>

#include "base/memory.h"
#include "base/parallel.h"
#include "base/side.h"
#include "base/text.h"
#include "interactive/element_places.h"
#include "interactive/rebuild.h"
#include "interactive/result_nodes.h"
#include "interactive/review_keys.h"
#include "interactive/session.h"
#include "interactive/tree_value.h"
#include "merge/driver.h"
#include "merge/identity.h"
#include "merge/identity_scope.h"
#include "merge/line_merge.h"
#include "xmltree/parse.h"
#include "xmltree/walk.h"

namespace tarnel::interactive {

namespace {

using xmltree::Node;

// The reason of the conflict a document merged by lines has where both
// sides changed the same lines differently.
constexpr std::string_view kLinesChangedDifferently = "lines changed differently";

// showsValue: the element shows value (treeValue), known without making
// its value: the same attributes, none a namespace declaration (whether
// one shows depends on the ancestors), and the same own text. False where
// that does not tell.
bool showsValue(const Node& element, const TreeValue& value) {
  if (element.Attributes.size() != value.Attributes.size()) return false;
  for (const xmltree::Attribute& a : element.Attributes) {
    if (xmltree::IsNamespaceDeclaration(a)) return false;
    auto it = std::find_if(value.Attributes.begin(), value.Attributes.end(),
                           [&](const auto& shown) { return shown.first == a.LexicalName(); });
    if (it == value.Attributes.end() || it->second != a.Value()) return false;
  }
  std::string text = element.DirectText();
  if (base::TrimSpace(text).empty()) text.clear();
  return text == value.Text;
}

// resultValue: the values of the node's result element, shared with a
// side's where they are the same (as they mostly are), so that a new
// result makes few values.
std::shared_ptr<const TreeValue> resultValue(const ReviewNode& node) {
  for (size_t side : {1, 2, 0}) {
    const std::shared_ptr<const TreeValue>& value = node.basis->Values[side];
    if (value && showsValue(*node.result, *value)) return value;
  }
  return std::make_shared<const TreeValue>(treeValue(*node.result));
}

// showResult gives every review node its element of the result tree, with
// that element's place, signature digest and values. A decided node the
// result lacks is shown with its decided content, imported into the
// result's document; it has no place.
void showResult(ReviewNodes& nodes, const std::vector<ReviewNode*>& order, xmltree::Document& doc,
                std::shared_ptr<const merge::IdentityScope> scope, const DecisionMap& decisions) {
  // The walks only read the tree, and touch no review node.
  std::vector<SignatureDigest> digests;
  std::vector<const Node*> elements;
  std::vector<ElementPlace> places;
  base::SideBySide(doc.Source.size(), {[&] {
                                         digests = signatureDigests(*doc.Root);
                                         places = placesOf(elementsByNumber(doc));
                                       },
                                       [&] { elements = resultElements(nodes, doc, std::move(scope)); }});
  for (ReviewNode* node : attachResult(nodes, order, doc, elements, decisions)) {
    node->resultSignature = signatureDigests(*node->result)[node->result->Number];
  }
  for (ReviewNode* node : order) {
    node->inResult = node->result != nullptr;
    node->resultPlace = ElementPlace{};
    if (node->result == nullptr) {
      node->resultSignature = absentDigest();
      node->resultValue = nullptr;
      continue;
    }
    // An imported element is numbered after the parsed ones; its digest is
    // set above.
    if (node->result->Number < digests.size()) {
      node->resultSignature = digests[node->result->Number];
      node->resultPlace = places[node->result->Number];
    }
    node->resultValue = resultValue(*node);
  }
}

// shownText: what a result is shown from: the merged bytes, or where
// conflicts hold them back the preview, or where there is none, base.
std::string_view shownText(const merge::Result& merged, std::string_view base) {
  if (!merged.Data.empty()) return merged.Data;
  if (!merged.PreviewData.empty()) return merged.PreviewData;
  return base;
}

// mergedByLines: the three inputs merged by lines where the structure
// cannot tell their elements apart. The same text on two sides settles
// without a merge; a clean merge must still be one XML document; otherwise
// the whole document is one conflict, shown as base.
Result<merge::Result> mergedByLines(const std::array<std::string_view, 3>& inputs) {
  merge::Result out;
  const auto& [b, l, r] = inputs;
  std::optional<std::string> merged;
  if (l == r || b == r) {
    merged = std::string(l);
  } else if (b == l) {
    merged = std::string(r);
  } else {
    auto lines = merge::MergeLines(b, l, r);
    if (!lines) return Fail(lines.error());
    if (*lines && xmltree::Parse(**lines)) merged = std::move(**lines);
  }
  if (merged) {
    out.Data = std::move(*merged);
  } else {
    out.Conflicts.push_back(merge::Conflict{"/", std::string(kLinesChangedDifferently), "root", {}});
  }
  return out;
}

}  // namespace

std::pair<State, std::optional<base::Error>> Session::Compare() { return compare(false); }

std::pair<State, std::optional<base::Error>> Session::CompareAsText() { return compare(true); }

std::pair<State, std::optional<base::Error>> Session::compare(bool byLines) {
  std::lock_guard lock(mu);
  if (closed) return {state(), Error{"операция завершена"}};
  if (!report || (!report->Ready && !byLines && !asText)) {
    return {state(), Error{"сначала настройте все недостающие правила"}};
  }
  if (Options.Mode == "rules") return {state(), Error{"открыт режим редактирования правил"}};
  if (!nodes) {
    if (auto loaded = loadInputTrees(); !loaded) return {state(), loaded.error()};
    buildReview();
  }
  const bool before = asText;
  asText = asText || byLines;
  auto outcome = recompare();
  if (outcome.second) {
    asText = before;
    outcome.first.AsText = before;
  }
  return outcome;
}

merge::Options Session::mergeOptions() const {
  return merge::Options{
      .Relaxed = Options.Relaxed, .ByContent = byContent, .FallbackLines = Options.Fallback == "lines"};
}

// rewrittenInputs: the three inputs with every decision written in, each
// straight from its text where that can be done, else from its tree.
Result<std::array<Rewrite, 3>> Session::rewrittenInputs(RebuildPlan& plan) {
  std::array<std::optional<Rewrite>, 3> spliced;
  auto splice = [&](size_t side) {
    spliced[side] = rebuildSpliced(plan, base::kSides[side], formats[side], texts[side]);
  };
  const size_t total = input[0].size() + input[1].size() + input[2].size();
  base::SideBySide(total, {[&] { splice(0); }, [&] { splice(1); }, [&] { splice(2); }});
  std::array<Result<std::string>, 3> rebuilt;
  if (!spliced[0] || !spliced[1] || !spliced[2]) {
    if (auto loaded = loadInputTrees(); !loaded) return Fail(loaded.error());
    auto rebuild = [&](size_t side) {
      if (!spliced[side]) rebuilt[side] = rebuildSide(plan, base::kSides[side], *docs[side], input[side]);
    };
    base::SideBySide(total, {[&] { rebuild(0); }, [&] { rebuild(1); }, [&] { rebuild(2); }});
  }
  std::array<Rewrite, 3> out;
  for (size_t side = 0; side < 3; side++) {
    if (spliced[side]) {
      out[side] = std::move(*spliced[side]);
    } else if (!rebuilt[side]) {
      return Fail(rebuilt[side].error());
    } else {
      out[side].text = std::move(*rebuilt[side]);
    }
  }
  return out;
}

// firstResultText: the first comparison's result made again (a merge of
// the inputs as read, which gives the same text every time). Only a
// scaffold needs it, so it is not kept.
Result<std::string> Session::firstResultText() const {
  auto merged = merge::MergeWithPendingConflicts(input[0], input[1], input[2], db, {}, mergeOptions());
  if (!merged) return Fail(merged.error());
  return std::string(shownText(*merged, input[0]));
}

std::pair<State, std::optional<base::Error>> Session::recompare() {
  auto failure = [&]() -> std::optional<base::Error> {
    const DecisionMap& decided = *decisions;
    // Which nodes the decisions need, and the side each is scaffolded from.
    RebuildPlan plan(
        *nodes, nodeOrder, [this] { return firstResultText(); }, scope,
        [this](const xmltree::Node& e) { return identityPathNodes(e); });
    for (const auto& [id, decision] : decided) plan.decided[nodes->at(id).position] = decision.get();
    for (const ReviewNode* node : nodeOrder) {
      const NodeDecision* d = plan.decided[node->position];
      if (d == nullptr) continue;
      const std::string& choice = d->Choice;
      const base::Side source = choice == "remote" ? base::Side::Remote
                                : choice == "base" ? base::Side::Base
                                : choice == "xml"
                                    ? (node->present(base::Side::Local) ? base::Side::Local : base::Side::Remote)
                                    : base::Side::Local;
      for (const ReviewNode* up = node; up != nullptr && !plan.preferred[up->position]; up = up->parent) {
        plan.preferred[up->position] = source;
      }
    }
    // Without decisions every input is merged as it was read: the tree is
    // lossless.
    std::array<Rewrite, 3> rewritten;
    std::array<std::string_view, 3> inputs{input[0], input[1], input[2]};
    if (!decided.empty()) {
      auto made = rewrittenInputs(plan);
      if (!made) return made.error();
      rewritten = std::move(*made);
      for (size_t side = 0; side < 3; side++) {
        if (!rewritten[side].same) inputs[side] = rewritten[side].text;
      }
    }
    // The merge parses three trees of its own; the session's wait.
    dropTrees();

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

    auto merged = merge::MergeWithPendingConflicts(inputs[0], inputs[1], inputs[2], db, pending, mergeOptions());
    if (!merged) return merged.error();
    if (merged->NeedsRules && asText) merged = mergedByLines(inputs);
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

    const std::string_view shown = shownText(*merged, inputs[0]);
    auto next = xmltree::Parse(shown);
    if (!next) return next.error();
    const bool initialComparison = phase != kPhaseCompared;

    // Commit.
    phase = kPhaseCompared;
    conflicts = std::move(sorted);
    preview = merged->Data.empty() ? std::string(shown) : std::string();
    result = std::move(merged->Data);
    resultUTF8 = (*next)->Format.codec == xmltree::Codec::None && (*next)->Format.BOM.empty();
    showResult(*nodes, nodeOrder, **next, scope, decided);
    centerDoc = std::move(*next);
    if (initialComparison) {
      moveConflicts.clear();
      for (const merge::Conflict& c : merged->Conflicts) {
        if (!c.RelatedIDs.empty()) moveConflicts.push_back(c);
      }
      for (ReviewNode* node : nodeOrder) node->inFirstResult = node->inResult;
    }
    return std::nullopt;
  }();
  // Everything the recomputation built and dropped is free now.
  base::ReleaseFreeMemory();
  return {state(), failure};
}

}  // namespace tarnel::interactive
