#include "rules/learned.h"

#include <algorithm>
#include <string>

#include "rules/effective.h"

namespace tarnel::rules {

namespace {

// Selector, trim-space and no-inherit rules exist only in the second format
// version; a file still saying version 1 would fail its own validation after
// the append.
bool needsVersion2(const Rule& rule) { return !rule.Selector.empty() || rule.TrimSpace || rule.NoInherit; }

Profile& profileFor(Database& db, std::string_view uri, std::string_view local) {
  if (Profile* found = FindProfile(db, uri, local)) return *found;
  return db.Profiles.emplace_back(Profile{.Root = std::string(local), .Namespace = std::string(uri)});
}

const Rule* profileDefault(const Profile* profile) {
  if (profile == nullptr) return nullptr;
  auto found =
      std::find_if(profile->Rules.begin(), profile->Rules.end(), [](const Rule& r) { return r.Selector == "*"; });
  return found == profile->Rules.end() ? nullptr : &*found;
}

Rule storable(const Rule& rule, const Profile& target, const Profile* applied) {
  // The target is looked at afresh for each rule, so a "*" rule appended earlier in the same run
  // already counts as its default.
  if (rule.Order != "default" || profileDefault(&target) != nullptr) return rule;
  const Rule* def = profileDefault(applied);
  if (def == nullptr) return rule;
  Rule resolved = rule;
  resolved.Order = def->Order;
  return resolved;
}

// fits: a wildcard profile serves roots of every namespace, and a path
// names one, so a path rule could never apply there.
bool fits(const Profile& profile, const Rule& rule) { return profile.Namespace != "*" || rule.Path.empty(); }

bool holds(const Profile& profile, const Rule& rule) {
  return std::any_of(profile.Rules.begin(), profile.Rules.end(), [&](const Rule& existing) {
    return existing.Path == rule.Path && existing.Selector == rule.Selector;
  });
}

}  // namespace

void AppendLearned(Database& db, std::string_view uri, std::string_view local, std::span<const Rule> learned,
                   const Database& applied) {
  Profile& profile = profileFor(db, uri, local);
  const Profile* appliedProfile = FindProfile(applied, uri, local);
  for (const Rule& rule : learned) {
    if (!fits(profile, rule) || holds(profile, rule)) continue;
    profile.Rules.push_back(storable(rule, profile, appliedProfile));
    if (needsVersion2(rule)) db.Version = std::max(db.Version, 2);
  }
}

}  // namespace tarnel::rules
