// Reading the rules again and preparing the documents against them, with
// the rules the analysis learned written back to disk.
#include <algorithm>
#include <string>
#include <vector>

#include "interactive/session.h"
#include "rules/combine.h"
#include "rules/effective.h"
#include "rules/store.h"

namespace tarnel::interactive {

namespace {

constexpr std::string_view kChangedWhileReading = "настройки изменились во время чтения; обновите их";
constexpr std::string_view kChangedBeforeLearned = "настройки изменены другим процессом; повторите подготовку";

Result<rules::Database> loadPersonal(const std::string& path) {
  if (path.empty()) return rules::Database{.Version = 1};
  return rules::Load(path);
}

bool holdsRule(const rules::Profile* profile, const rules::Rule& rule) {
  if (profile == nullptr) return false;
  return std::any_of(profile->Rules.begin(), profile->Rules.end(), [&](const rules::Rule& existing) {
    return existing.Path == rule.Path && existing.Selector == rule.Selector;
  });
}

const rules::Rule* profileDefault(const rules::Profile* profile) {
  if (profile == nullptr) return nullptr;
  auto found = std::find_if(profile->Rules.begin(), profile->Rules.end(),
                            [](const rules::Rule& r) { return r.Selector == "*"; });
  return found == profile->Rules.end() ? nullptr : &*found;
}

// storable: a learned rule that follows the profile default ("default")
// is only valid beside a default. Stored into a profile without one (a
// personal file under a shared default), it keeps the order that applied
// when it was learned; stored as "default" it would fail the file's
// validation, and with it every later preparation.
rules::Rule storable(const rules::Rule& rule, const rules::Profile* target, const rules::Profile* applied) {
  if (rule.Order != "default" || profileDefault(target) != nullptr) return rule;
  const rules::Rule* def = profileDefault(applied);
  if (def == nullptr) return rule;
  rules::Rule resolved = rule;
  resolved.Order = def->Order;
  return resolved;
}

// addLearned puts each learned rule the root's profile lacks (by Path and
// Selector) into db; rules already there stay as they are.
void addLearned(rules::Database& db, const xmltree::Name& root, const std::vector<rules::Rule>& learned,
                const rules::Database& applied) {
  const rules::Profile* appliedProfile = rules::FindProfile(applied, root.URI, root.Local);
  for (const rules::Rule& rule : learned) {
    const rules::Profile* profile = rules::FindProfile(db, root.URI, root.Local);
    if (holdsRule(profile, rule)) continue;
    rules::Put(db, root.URI, root.Local, storable(rule, profile, appliedProfile));
  }
}

}  // namespace

Result<void> Session::refresh(bool infer) {
  const std::vector<std::string> files{Options.Rules, Options.UserRules};
  Result<std::string> before = Revision(files);
  if (!before) return Fail(before.error());
  Result<rules::Database> main = rules::Load(Options.Rules);
  if (!main) return Fail(main.error());
  Result<rules::Database> personal = loadPersonal(Options.UserRules);
  if (!personal) return Fail(personal.error());

  if (!documentSession()) {
    Result<std::string> after = Revision({Options.Rules});
    if (!after) return Fail(after.error());
    if (*after != *before) return Fail(std::string(kChangedWhileReading));
    db = std::move(*main);
    revision = std::move(*before);
    phase = kPhaseCatalog;
    return {};
  }

  rules::Database overlaid = rules::Overlay(*main, *personal);
  if (auto loaded = loadInputTrees(); !loaded) return Fail(loaded.error());
  Result<prepare::Report> fresh =
      prepare::Analyze({docs[0].get(), docs[1].get(), docs[2].get()}, overlaid,
                       prepare::Inference{.Enabled = infer,
                                          .PerPlace = infer && Options.Relaxed,
                                          .ByContent = {.Everywhere = Options.Relaxed, .Paths = byContent}});
  if (!fresh) return Fail(fresh.error());
  Result<std::string> after = Revision(files);
  if (!after) return Fail(after.error());
  if (*after != *before) return Fail(std::string(kChangedWhileReading));

  if (!fresh->Learned.empty()) {
    const xmltree::Name root = rootName();
    const std::string& target = Options.UserRules.empty() ? Options.Rules : Options.UserRules;
    auto stored = rules::Update(target, [&](rules::Database& onDisk) -> Result<void> {
      Result<std::string> now = Revision(files);
      if (!now) return Fail(now.error());
      if (*now != *before) return Fail(std::string(kChangedBeforeLearned));
      addLearned(onDisk, root, fresh->Learned, fresh->Database);
      return {};
    });
    if (!stored) return Fail(Wrap("сохранение автоматически найденных правил: ", stored.error()));
    return refresh(false);
  }

  db = std::move(overlaid);
  report = std::make_shared<const prepare::Report>(std::move(*fresh));
  recordReportElements();
  revision = std::move(*before);
  phase = kPhaseRules;
  result.clear();
  conflicts.clear();
  moveConflicts.clear();
  nodes.reset();
  nodeOrder.clear();
  decisions = std::make_shared<const DecisionMap>();
  undo.clear();
  redo.clear();
  scope.reset();
  centerDoc.reset();
  preview.clear();
  resultUTF8 = false;
  asText = false;
  return {};
}

}  // namespace tarnel::interactive
