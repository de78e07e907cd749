/*
 * Copies and merges rules databases. Overlay starts from a clone of the personal database, makes
 * sure each main profile has an exact counterpart there, and then writes the main rules through
 * Put, so a match is overwritten in place and the rest goes to the end.
 */
#include "rules/combine.h"

#include <algorithm>

#include "rules/effective.h"

namespace tarnel::rules {

Database Clone(const Database& db) {
  Database out;
  out.Version = db.Version;
  out.Profiles = db.Profiles;
  return out;
}

void Put(Database& db, std::string_view uri, std::string_view local, const Rule& rule) {
  if (!rule.Selector.empty() || rule.TrimSpace || uri == "*") db.Version = 2;
  Profile* target = FindProfile(db, uri, local);
  // FindProfile may answer with a wildcard profile. A rule for a concrete namespace must not
  // change that one, so a new profile starts from its rules and known elements.
  if (target == nullptr || (target->Namespace == "*" && uri != "*")) {
    Profile fresh;
    fresh.Root = std::string(local);
    fresh.Namespace = std::string(uri);
    if (target != nullptr) {
      fresh.Rules = target->Rules;
      fresh.KnownElements = target->KnownElements;
    }
    db.Profiles.push_back(std::move(fresh));
    // push_back may move the profiles, which leaves the old pointer dangling.
    target = &db.Profiles.back();
  }
  auto same = std::find_if(target->Rules.begin(), target->Rules.end(),
                           [&](const Rule& r) { return r.Path == rule.Path && r.Selector == rule.Selector; });
  if (same != target->Rules.end()) {
    *same = rule;
  } else {
    target->Rules.push_back(rule);
  }
}

Database Overlay(const Database& main, const Database& personal) {
  Database out = Clone(personal);
  out.Version = std::max(main.Version, personal.Version);
  for (const Profile& p : main.Profiles) {
    // Root and namespace are compared exactly here; otherwise Put could seed a main profile from a
    // personal wildcard.
    auto target = std::find_if(out.Profiles.begin(), out.Profiles.end(),
                               [&](const Profile& q) { return q.Root == p.Root && q.Namespace == p.Namespace; });
    if (target == out.Profiles.end()) {
      Profile fresh;
      fresh.Root = p.Root;
      fresh.Namespace = p.Namespace;
      out.Profiles.push_back(std::move(fresh));
      // The iterator is taken again because push_back may have invalidated it.
      target = out.Profiles.end() - 1;
    }
    for (const KnownElement& k : p.KnownElements) {
      auto same = std::find_if(target->KnownElements.begin(), target->KnownElements.end(),
                               [&](const KnownElement& q) { return q.Name == k.Name && q.Namespace == k.Namespace; });
      if (same != target->KnownElements.end()) {
        *same = k;
      } else {
        target->KnownElements.push_back(k);
      }
    }
    for (const Rule& r : p.Rules) Put(out, p.Namespace, p.Root, r);
  }
  return out;
}

}  // namespace tarnel::rules
