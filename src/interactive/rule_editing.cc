// Changing rules from the desktop application: checking a candidate rule on
// its group and storing it, and storing the standalone editor's database.
#include <string>
#include <vector>

#include "interactive/session.h"
#include "rules/combine.h"
#include "rules/store.h"
#include "rules/validate.h"

namespace tarnel::interactive {

namespace {

// Shared by Preview and SaveRule, so a path without a group gives the same text in both.
constexpr std::string_view kNodeNotFound = "узел не найден";
constexpr std::string_view kChangedByOthers = "настройки изменены другим процессом; обновите их перед сохранением";

// A change function of the store that refuses an edit based on a reading
// other than the file as it is now under the store's lock.
Result<void> requireRevision(std::string_view expected, std::string_view current,
                             const std::vector<std::string>& files) {
  // Revision hashes paths and bytes in the order given, so files must be the list, in the order,
  // that the session's own revision was made from.
  Result<std::string> now = Revision(files);
  if (!now) return Fail(now.error());
  // The first test catches a page whose State is older than the session's reading, the second a
  // file that changed after that reading. Neither covers the other.
  if (expected != current || *now != expected) return Fail(std::string(kChangedByOthers));
  return {};
}

}  // namespace

// The result points into report->Groups, so it holds only while that report does. It is null both
// without a report and for an unknown path.
const prepare::Group* Session::findGroup(std::string_view path) const {
  if (!report) return nullptr;
  for (const prepare::Group& g : report->Groups) {
    if (g.Path == path) return &g;
  }
  return nullptr;
}

// A selector rule applies to its name at every depth, so it is checked on
// the sets of every group of that name.
Result<Session::RuleScope> Session::ruleScope(const prepare::Group& group, const rules::Rule& candidate) const {
  // A rule without a selector keeps its path and is checked on its own group alone.
  if (candidate.Selector.empty()) return RuleScope{group, candidate};
  if (candidate.Selector != group.Selector) return Fail("имя правила не соответствует выбранному элементу");
  RuleScope scope{group, candidate};
  // The path only served to find the group. A selector rule is stored without one, as
  // "|{}item|id,n,|manual".
  scope.rule.Path.clear();
  scope.group.Sets.clear();
  for (const prepare::Group& g : report->Groups) {
    if (g.Selector != group.Selector) continue;
    scope.group.Sets.insert(scope.group.Sets.end(), g.Sets.begin(), g.Sets.end());
    // The copied group already holds its own members, while its sets were cleared above and are
    // gathered again. Comparing addresses works because group is an element of report->Groups.
    if (&g != &group) scope.group.Members.insert(scope.group.Members.end(), g.Members.begin(), g.Members.end());
  }
  return scope;
}

// The candidate needs its Path even when it has a selector, since the group is found by it. A
// closed session still answers.
Result<prepare::Preview> Session::Preview(const rules::Rule& candidate) {
  std::lock_guard lock(mu);
  if (auto loaded = loadInputTrees(); !loaded) return Fail(loaded.error());
  const prepare::Group* group = findGroup(candidate.Path);
  if (group == nullptr) return Fail(std::string(kNodeNotFound));
  Result<RuleScope> scope = ruleScope(*group, candidate);
  if (!scope) return Fail(scope.error());
  // The rule is put into a copy, so db stays as it was read whatever the outcome.
  rules::Database trial = rules::Clone(db);
  const xmltree::Name root = rootName();
  rules::Put(trial, root.URI, root.Local, scope->rule);
  if (auto valid = rules::Validate(trial); !valid) return Fail(valid.error());
  return prepare::PreviewRule(scope->group, scope->rule);
}

// The State is returned on failure too, so the page can always redraw from it.
std::pair<State, std::optional<base::Error>> Session::SaveRule(std::string_view expectedRevision,
                                                               const rules::Rule& candidate) {
  std::lock_guard lock(mu);
  auto saved = [&]() -> Result<void> {
    if (closed) return Fail("операция завершена");
    if (auto loaded = loadInputTrees(); !loaded) return loaded;
    const prepare::Group* group = findGroup(candidate.Path);
    if (group == nullptr) return Fail(std::string(kNodeNotFound));
    Result<RuleScope> scope = ruleScope(*group, candidate);
    if (!scope) return Fail(scope.error());
    const prepare::Preview preview = prepare::PreviewRule(scope->group, scope->rule);
    if (!preview.Valid) return Fail(preview.Error);
    // From here scope->rule is moved from; the preview above was its last reader.
    rules::Rule rule = std::move(scope->rule);
    rule.Origin = "manual";
    const xmltree::Name root = rootName();
    auto written = rules::Update(Options.Rules, [&](rules::Database& onDisk) -> Result<void> {
      // The personal file is compared as well, although only the main one is written, because the
      // session's revision covers both.
      if (auto same = requireRevision(expectedRevision, revision, {Options.Rules, Options.UserRules}); !same) {
        return same;
      }
      rules::Put(onDisk, root.URI, root.Local, rule);
      return {};
    });
    if (!written) return written;
    // The reading is renewed after the write, so the returned State carries the revision the next
    // save needs.
    return refresh(true);
  }();
  if (!saved) return {state(), saved.error()};
  return {state(), std::nullopt};
}

std::pair<State, std::optional<base::Error>> Session::SaveDatabase(const std::optional<rules::Database>& database,
                                                                   std::string_view expectedRevision) {
  std::lock_guard lock(mu);
  // Taken after mu; code that needs both locks must keep this order or it can deadlock.
  std::lock_guard writing(commit);
  auto saved = [&]() -> Result<void> {
    if (documentSession() || closed) return Fail("редактор базы правил недоступен");
    if (!database) return Fail("не передана база правил");
    if (auto valid = rules::Validate(*database); !valid) return valid;
    auto written = rules::Update(Options.Rules, [&](rules::Database& onDisk) -> Result<void> {
      if (auto same = requireRevision(expectedRevision, revision, {Options.Rules}); !same) return same;
      // The whole content is replaced, not merged as in SaveRule, so another writer's edit would
      // be lost without the check above.
      onDisk = rules::Clone(*database);
      return {};
    });
    if (!written) return written;
    return refresh(false);
  }();
  if (!saved) return {state(), saved.error()};
  return {state(), std::nullopt};
}

}  // namespace tarnel::interactive
