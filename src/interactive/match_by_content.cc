// Letting one group that no rule identifies match its siblings by content
// and order, for this session only: a way on from the rules step when no
// key can be found, without a rule that would hold for every later merge.
#include <string>

#include "interactive/session.h"

namespace tarnel::interactive {

namespace {

constexpr std::string_view kGroupNotFound = "узел не найден";
constexpr std::string_view kOnlyBeforeComparing = "сопоставление по содержимому выбирается до сравнения";
constexpr std::string_view kAlreadyMatched = "у группы уже есть способ сопоставления";

}  // namespace

std::pair<State, std::optional<base::Error>> Session::MatchByContent(std::string_view groupPath) {
  std::lock_guard lock(mu);
  auto chosen = [&]() -> Result<void> {
    if (closed) return Fail("операция завершена");
    if (!documentSession() || phase != kPhaseRules) return Fail(std::string(kOnlyBeforeComparing));
    const prepare::Group* group = findGroup(groupPath);
    if (group == nullptr) return Fail(std::string(kGroupNotFound));
    if (group->Status != prepare::kMissing) return Fail(std::string(kAlreadyMatched));
    const std::string path = group->Path;
    byContent.insert(path);
    // The analysis decides the group's status, as for any other group.
    if (Result<void> refreshed = refresh(true); !refreshed) {
      byContent.erase(path);
      return refreshed;
    }
    return {};
  }();
  if (!chosen) return {state(), chosen.error()};
  return {state(), std::nullopt};
}

}  // namespace tarnel::interactive
