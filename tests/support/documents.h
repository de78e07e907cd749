// Small helpers for tests that read documents: parse or fail loudly, and
// find an element by the name it is written with.
#pragma once

#include <memory>
#include <string_view>

#include <gtest/gtest.h>

#include "xmltree/parse.h"

namespace tarnel::testing {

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
    if (e.LexicalName() == lexical && seen++ == nth) {
      found = &e;
      return;
    }
    for (const xmltree::Part& p : e.Parts) {
      if (p.Kind == xmltree::PartKind::Element) self(self, *p.Element());
    }
  };
  walk(walk, from);
  return found;
}

}  // namespace tarnel::testing
