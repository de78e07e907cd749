// The oracle for ReadsBack in tests: elements of one document placed into
// another, as the merge places remote elements into local's tree, and
// every such tree that ReadsBack passes must pass the check that reads the
// written text back.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "merge/engine.h"
#include "merge/reads_back.h"
#include "xmltree/parse.h"

namespace tarnel::merge::testing {

// The elements of a tree in document order.
inline std::vector<xmltree::Node*> ElementsOf(xmltree::Node& root) {
  std::vector<xmltree::Node*> out{&root};
  for (size_t i = 0; i < out.size(); i++) {
    for (xmltree::Part& p : out[i]->Parts) {
      if (p.Kind == xmltree::PartKind::Element) out.push_back(p.Element);
    }
  }
  return out;
}

// ExpectReadsBackOnlyWhenTrue: for the untouched into, and for each of
// the first `limit` elements of into given the content of, or a last child
// equal to, each of the first `limit` elements of from, ReadsBack may pass
// only a tree whose written text parses with the tree's names. Returns how
// many trees ReadsBack passed.
inline int ExpectReadsBackOnlyWhenTrue(const std::string& into, const std::string& from, size_t limit) {
  int passed = 0;
  auto check = [&](const xmltree::Document& result, const xmltree::Document& other, const std::string& what) {
    if (!ReadsBack(result, other)) return;
    passed++;
    base::Result<std::string> bytes = result.Bytes();
    if (!bytes) return;  // not representable in the file's encoding: the writing fails first
    base::Result<bool> same = sameExpandedNamesAs(*result.Root, *bytes);
    EXPECT_TRUE(same.has_value() && *same) << what << "\n" << *bytes;
  };
  auto into0 = xmltree::Parse(into), from0 = xmltree::Parse(from);
  if (!into0 || !from0) return 0;
  check(**into0, **from0, "untouched");
  const size_t targets = std::min(limit, ElementsOf(*(*into0)->Root).size());
  const size_t sources = std::min(limit, ElementsOf(*(*from0)->Root).size());
  for (size_t i = 0; i < targets; i++) {
    for (size_t j = 0; j < sources; j++) {
      for (bool asChild : {false, true}) {
        auto l = xmltree::Parse(into), r = xmltree::Parse(from);
        xmltree::Node* target = ElementsOf(*(*l)->Root)[i];
        xmltree::Node* source = ElementsOf(*(*r)->Root)[j];
        std::vector<xmltree::Part> parts(target->Parts.begin(), target->Parts.end());
        if (asChild) {
          xmltree::Part p;
          p.Kind = xmltree::PartKind::Element;
          p.Element = source;
          parts.push_back(p);
        } else {
          parts.assign(source->Parts.begin(), source->Parts.end());
        }
        target->SetParts(parts);
        check(**l, **r, (asChild ? "child " : "content ") + std::to_string(j) + " into " + std::to_string(i));
      }
    }
  }
  return passed;
}

}  // namespace tarnel::merge::testing
