// The oracle for ReadsBack in tests: elements of one document placed into
// another, as the merge places remote elements into local's tree (and a
// preview base elements besides), and every such tree that ReadsBack
// passes must pass the check that reads the written text back.
#pragma once

#include <algorithm>
#include <memory>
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
      if (p.Kind == xmltree::PartKind::Element) out.push_back(p.Element());
    }
  }
  return out;
}

// ElementPart: a part that holds element.
inline xmltree::Part ElementPart(xmltree::Node* element) { return xmltree::Part::Of(element); }

// ExpectReadsBackOnlyWhenTrue: for the untouched into, and for each of
// the first `limit` elements of into given the content of, or a last child
// equal to, each of the first `limit` elements of from, ReadsBack may pass
// only a tree whose written text parses with the tree's names. With also,
// a third version, each such tree also gets also's element of the same
// number as the last child of into's next element, as a preview puts base
// elements back into a tree that holds remote's. Returns how many trees
// ReadsBack passed.
inline int ExpectReadsBackOnlyWhenTrue(const std::string& into, const std::string& from, size_t limit,
                                       const std::string& also = "") {
  int passed = 0;
  auto check = [&](const xmltree::Document& result, const xmltree::Document& other, const xmltree::Document* third,
                   const std::string& what) {
    if (third != nullptr ? !ReadsBack(result, {&other, third}) : !ReadsBack(result, {&other})) return;
    passed++;
    base::Result<std::string> bytes = result.Bytes();
    if (!bytes) return;  // not representable in the file's encoding: the writing fails first
    base::Result<bool> same = sameExpandedNamesAs(*result.Root, *bytes);
    EXPECT_TRUE(same.has_value() && *same) << what << "\n" << *bytes;
  };
  auto into0 = xmltree::Parse(into), from0 = xmltree::Parse(from);
  if (!into0 || !from0) return 0;
  check(**into0, **from0, nullptr, "untouched");
  const size_t targets = std::min(limit, ElementsOf(*(*into0)->Root).size());
  const size_t sources = std::min(limit, ElementsOf(*(*from0)->Root).size());
  for (size_t i = 0; i < targets; i++) {
    for (size_t j = 0; j < sources; j++) {
      for (bool asChild : {false, true}) {
        auto l = xmltree::Parse(into), r = xmltree::Parse(from);
        const std::vector<xmltree::Node*> places = ElementsOf(*(*l)->Root);
        xmltree::Node* target = places[i];
        xmltree::Node* source = ElementsOf(*(*r)->Root)[j];
        std::vector<xmltree::Part> parts(target->Parts.begin(), target->Parts.end());
        if (asChild) {
          parts.push_back(ElementPart(source));
        } else {
          parts.assign(source->Parts.begin(), source->Parts.end());
        }
        target->SetParts(parts);
        std::string what = (asChild ? "child " : "content ") + std::to_string(j) + " into " + std::to_string(i);
        if (also.empty()) {
          check(**l, **r, nullptr, what);
          continue;
        }
        auto a = xmltree::Parse(also);
        if (!a) return passed;
        const std::vector<xmltree::Node*> extras = ElementsOf(*(*a)->Root);
        if (j < extras.size()) {
          xmltree::Node* next = places[(i + 1) % targets];
          std::vector<xmltree::Part> more(next->Parts.begin(), next->Parts.end());
          more.push_back(ElementPart(extras[j]));
          next->SetParts(more);
          what += ", and " + std::to_string(j) + " of the third into " + std::to_string((i + 1) % targets);
        }
        check(**l, **r, a->get(), what);
      }
    }
  }
  return passed;
}

}  // namespace tarnel::merge::testing
