// Builders of rules, profiles and databases for the tests of every package.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "rules/database.h"
#include "support/documents.h"

namespace tarnel::testing {

// A rule addressed by selector ("item", "*") or, when it begins with "/",
// by element path; fields name key attributes or key child elements.
inline rules::Rule MakeRule(std::string selectorOrPath, std::string mode, std::vector<std::string> fields = {},
                            std::string order = "significant") {
  rules::Rule r;
  if (selectorOrPath.starts_with("/")) {
    r.Path = std::move(selectorOrPath);
  } else {
    r.Selector = std::move(selectorOrPath);
  }
  r.Mode = std::move(mode);
  r.Order = std::move(order);
  for (std::string& f : fields) r.Fields.push_back(rules::Field{std::move(f), ""});
  return r;
}

// MakeRuleWithFields is MakeRule for key fields that need more than a name:
// a namespace, or the lexical or trim-space flag.
inline rules::Rule MakeRuleWithFields(std::string selectorOrPath, std::string mode, std::vector<rules::Field> fields,
                                      std::string order = "significant") {
  rules::Rule r = MakeRule(std::move(selectorOrPath), std::move(mode), {}, std::move(order));
  r.Fields = std::move(fields);
  return r;
}

inline rules::Field MakeField(std::string name, std::string ns = "") {
  rules::Field f;
  f.Name = std::move(name);
  f.Namespace = std::move(ns);
  return f;
}

inline rules::Profile MakeProfile(std::string root, std::string ns, std::vector<rules::Rule> rules) {
  rules::Profile p;
  p.Root = std::move(root);
  p.Namespace = std::move(ns);
  p.Rules = std::move(rules);
  return p;
}

inline rules::Database MakeDatabase(int version, std::vector<rules::Profile> profiles) {
  rules::Database db;
  db.Version = version;
  db.Profiles = std::move(profiles);
  return db;
}

// A version-2 database with one profile for the root local name.
inline rules::Database OneProfileDatabase(std::string root, std::vector<rules::Rule> rules, std::string ns = "") {
  return MakeDatabase(2, {MakeProfile(std::move(root), std::move(ns), std::move(rules))});
}

// A version-1 database without profiles.
inline rules::Database EmptyDatabase() { return MakeDatabase(1, {}); }

}  // namespace tarnel::testing
