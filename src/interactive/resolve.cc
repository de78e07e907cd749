// The user's decisions: resolving one node, undoing the last change and
// redoing what was undone.
#include "base/side.h"
#include "base/text.h"
#include "interactive/session.h"
#include "interactive/standalone.h"
#include "xmltree/parse.h"

namespace tarnel::interactive {

namespace {

// The message for a decision on an ID that several siblings share.
constexpr char kSeveralElements[] =
    "узел объединяет несколько одноимённых элементов, сопоставленных по содержимому: примите решение для родительского "
    "узла";

bool onlySpace(std::string_view text) { return base::TrimSpace(text).empty(); }

// storedXML checks typed XML: one element, with nothing but white space
// around it, written again without that white space.
Result<std::string> storedXML(const std::string& text) {
  auto doc = xmltree::Parse(text);
  if (!doc) return Fail(Wrap("ошибка XML узла: ", doc.error()));
  for (const xmltree::Part& p : (*doc)->Parts) {
    if (p.Kind == xmltree::PartKind::Element) continue;
    if (p.Kind != xmltree::PartKind::Text || !onlySpace(p.Raw())) {
      return Fail("введите один XML-узел без пролога или внешних комментариев");
    }
  }
  return (*doc)->Root->XML();
}

// Equal sizes make the one-way lookup enough. Decisions are compared by value, since Resolve makes
// a new object each time and a repeated choice would otherwise look like a change.
bool sameDecisions(const DecisionMap& a, const DecisionMap& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [id, decision] : a) {
    auto other = b.find(id);
    if (other == b.end() || !(*other->second == *decision)) return false;
  }
  return true;
}

}  // namespace

std::pair<State, std::optional<base::Error>> Session::Resolve(const NodeDecision& request) {
  std::lock_guard lock(mu);
  if (closed || phase != kPhaseCompared) return {state(), Error{"сначала выполните сравнение"}};
  auto found = nodes->find(request.ID);
  if (found == nodes->end()) return {state(), Error{"узел не найден"}};
  const ReviewNode& node = found->second;
  if (node.basis->Several && request.Choice != "reset") return {state(), Error{kSeveralElements}};

  std::string choice = request.Choice;
  const bool taking = choice == "take-local" || choice == "take-remote";
  if (taking) choice = choice.substr(5);
  std::string decidedID = request.ID;
  std::string text = request.XML;
  int steps = 1;
  // A typed text of white space alone removes the node, also when it is
  // folded into an ancestor's decision.
  if (choice == "xml" && onlySpace(text) && request.ID != "root") text.clear();

  // A node below a decided ancestor changes that ancestor's decision.
  for (const ReviewNode* ancestor = node.parent; ancestor != nullptr; ancestor = ancestor->parent) {
    const std::string& up = ancestor->id();
    if (!decisions->contains(up)) continue;
    if (!taking && choice != "xml") return {state(), Error{"сначала отмените решение для родительского узла"}};
    base::Side side = base::Side::Local;
    if (taking) {
      side = choice == "remote" ? base::Side::Remote : base::Side::Local;
      auto taken = sideText(node, side);
      if (!taken) return {state(), taken.error()};
      text = std::move(*taken);
    }
    auto composed =
        ancestor->inResult ? composeNode(up, request.ID, text, side) : restorePath(up, request.ID, text, side);
    if (!composed) return {state(), composed.error()};
    decidedID = up;
    steps = decisions->at(up)->Steps + 1;
    choice = "xml";
    text = std::move(*composed);
    break;
  }

  const std::shared_ptr<const DecisionMap> old = decisions;
  auto next = std::make_shared<DecisionMap>(*old);
  if (choice == "reset") {
    next->erase(decidedID);
  } else {
    const ReviewNode& decided = nodes->at(decidedID);
    // Decisions below the decided node are replaced by it, or refused.
    for (auto it = next->begin(); it != next->end();) {
      bool below = false;
      if (it->first != decidedID) {
        auto decidedNode = nodes->find(it->first);
        for (const ReviewNode* up = decidedNode == nodes->end() ? nullptr : decidedNode->second.parent;
             up != nullptr && !below; up = up->parent) {
          below = up == &decided;
        }
      }
      if (!below) {
        ++it;
      } else if (choice == "xml" || taking) {
        it = next->erase(it);
      } else {
        return {state(), Error{"сначала отмените решения дочерних узлов"}};
      }
    }
    if (choice == "xml") {
      if (!onlySpace(text) || decidedID == "root") {
        auto stored = storedXML(text);
        if (!stored) return {state(), stored.error()};
        text = std::move(*stored);
      } else {
        text.clear();
      }
    } else if (auto side = base::ParseSide(choice)) {
      auto taken = sideText(decided, *side);
      if (!taken) return {state(), taken.error()};
      text = std::move(*taken);
    } else {
      return {state(), Error{"неизвестное решение"}};
    }
    if (decidedID == "root" && text.empty()) return {state(), Error{"нельзя удалить корень"}};
    (*next)[decidedID] = std::make_shared<const NodeDecision>(NodeDecision{decidedID, choice, std::move(text), steps});
  }

  decisions = next;
  auto outcome = recompare();
  if (outcome.second) {
    decisions = old;
    return {state(), outcome.second};
  }
  if (!sameDecisions(*next, *old)) {
    undo.push_back(old);
    if (undo.size() > kUndoLimit) undo.erase(undo.begin());
    // A new decision starts a new history: what was undone cannot return.
    redo.clear();
  }
  return {state(), std::nullopt};
}

std::pair<State, std::optional<base::Error>> Session::Undo() {
  std::lock_guard lock(mu);
  return travel(undo, redo);
}

std::pair<State, std::optional<base::Error>> Session::Redo() {
  std::lock_guard lock(mu);
  return travel(redo, undo);
}

// travel goes back to the newest decisions of from, keeping the current
// ones on to, so that the other way leads back to them; the decisions stay
// as they were when the recomputation fails.
std::pair<State, std::optional<base::Error>> Session::travel(DecisionHistory& from, DecisionHistory& to) {
  if (closed || phase != kPhaseCompared) return {state(), Error{"сначала выполните сравнение"}};
  if (from.empty()) return {state(), std::nullopt};
  const std::shared_ptr<const DecisionMap> current = decisions;
  decisions = from.back();
  auto outcome = recompare();
  if (outcome.second) {
    decisions = current;
    return {state(), outcome.second};
  }
  from.pop_back();
  to.push_back(current);
  if (to.size() > kUndoLimit) to.erase(to.begin());
  return {state(), std::nullopt};
}

}  // namespace tarnel::interactive
