// Small builders shared by the tests of this package.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "rules/database.h"
#include "xmltree/parse.h"

namespace tarnel::rules::testutil {

inline Rule MakeRule(std::string path, std::string selector, std::string mode, std::string order,
                     std::vector<Field> fields = {}) {
  Rule r;
  r.Path = std::move(path);
  r.Selector = std::move(selector);
  r.Mode = std::move(mode);
  r.Order = std::move(order);
  r.Fields = std::move(fields);
  return r;
}

inline Field MakeField(std::string name, std::string ns = "") {
  Field f;
  f.Name = std::move(name);
  f.Namespace = std::move(ns);
  return f;
}

inline Database MakeDatabase(int version, std::vector<Profile> profiles) {
  Database db;
  db.Version = version;
  db.Profiles = std::move(profiles);
  return db;
}

inline Profile MakeProfile(std::string root, std::string ns, std::vector<Rule> rules) {
  Profile p;
  p.Root = std::move(root);
  p.Namespace = std::move(ns);
  p.Rules = std::move(rules);
  return p;
}

// ParseOrDie parses a test document; the test fails loudly when it cannot.
inline std::unique_ptr<xmltree::Document> ParseOrDie(std::string_view xml) {
  auto doc = xmltree::Parse(xml);
  EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().message) << "\n" << xml;
  if (!doc) return nullptr;
  return std::move(*doc);
}

// Find returns the first element (depth first, document order) whose name
// as written is `lexical`, optionally the n-th such element.
inline const xmltree::Node* Find(const xmltree::Node& from, std::string_view lexical, int nth = 0) {
  int seen = 0;
  const xmltree::Node* found = nullptr;
  auto walk = [&](auto& self, const xmltree::Node& e) -> void {
    if (found != nullptr) return;
    if (e.LexicalName == lexical && seen++ == nth) {
      found = &e;
      return;
    }
    for (const xmltree::Part& p : e.Parts) {
      if (p.Kind == xmltree::PartKind::Element) self(self, *p.Element);
    }
  };
  walk(walk, from);
  return found;
}

}  // namespace tarnel::rules::testutil
