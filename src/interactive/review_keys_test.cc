// The comparison keys of the review tree, and the digests that stand for
// review signatures, pinned to the literal signatures.
#include "interactive/review_keys.h"

#include <gtest/gtest.h>

#include "support/documents.h"
#include "xmltree/walk.h"

namespace tarnel::interactive {
namespace {

using tarnel::testing::ParseOrDie;

// One pair of documents and, for each key, whether the keys of their root elements must be equal.
struct KeyCase {
  const char* name;
  const char* a;
  const char* b;
  bool sameSurface;
  bool sameSignature;
};

// The surface lists markup and the children's start tags in separate sections, so moving a comment
// past <b/> leaves it equal, while the signature follows part order and differs. In turn the
// surface takes a child's start tag as written, so k='1' against k="1" differs there, while the
// signature reads only names and values.
TEST(ReviewKeys, WhatEachKeyNotices) {
  const KeyCase cases[] = {
      {"identical", "<x:a xmlns:x='u' k='1'>t<b/></x:a>", "<x:a xmlns:x='u' k='1'>t<b/></x:a>", true, true},
      {"attribute order and quotes", "<a k='1' l='2'/>", "<a l=\"2\"  k=\"1\"/>", true, true},
      {"attribute value", "<a k='1'/>", "<a k='2'/>", false, false},
      {"prefix of the same namespace", "<x:a xmlns:x='u'/>", "<y:a xmlns:y='u'/>", false, true},
      {"white-space-only text", "<a>  <b/>\n</a>", "<a><b/></a>", true, true},
      {"text", "<a>t</a>", "<a>u</a>", false, false},
      {"a child's start tag as written", "<a><b k='1'/></a>", "<a><b k=\"1\"/></a>", false, true},
      {"a child's content", "<a><b>1</b></a>", "<a><b>2</b></a>", true, false},
      {"a comment", "<a><!--c--></a>", "<a><!--d--></a>", false, false},
      {"a comment's place among children", "<a><!--c--><b/></a>", "<a><b/><!--c--></a>", true, false},
      {"CDATA is text", "<a><![CDATA[t]]></a>", "<a>t</a>", true, true},
      {"child order", "<a><b/><c/></a>", "<a><c/><b/></a>", false, false},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = ParseOrDie(c.a);
    auto b = ParseOrDie(c.b);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(nodeSurface(a->Root) == nodeSurface(b->Root), c.sameSurface);
    EXPECT_EQ(reviewSignature(a->Root) == reviewSignature(b->Root), c.sameSignature);
  }
}

TEST(ReviewKeys, AMissingElementIsAbsent) {
  EXPECT_EQ(nodeSurface(nullptr), "absent");
  EXPECT_EQ(reviewSignature(nullptr), "absent");
}

// The digests are equal exactly where the literal signatures are, over
// every pair of elements of documents with the differences the keys see.
TEST(ReviewKeys, DigestsAgreeWithTheLiteralSignatures) {
  const char* documents[] = {
      "<r xmlns:x='u'><x:a k='1'>t<b/><!--c--><?p q?></x:a><a k='1'>t<b/><!--c--><?p q?></a>"
      "<a k='1'> <b/><!--c--></a><a k='1'><b/><!--c--></a><a><b>1</b></a><a><b>2</b></a></r>",
      "<r><a><b><c>deep</c></b></a><a><b><c>deep</c></b></a><a><b><c>deeper</c></b></a><a><b/><b/></a>"
      "<a><b></b><b/></a><a l='2' k='1'/><a k='1' l='2'/><a xmlns='n'/><a xmlns='n'><![CDATA[x]]></a></r>",
  };
  // The elements list holds bare node pointers, so the documents must stay alive until the
  // comparisons are done.
  std::vector<std::unique_ptr<xmltree::Document>> docs;
  std::vector<std::pair<const xmltree::Node*, SignatureDigest>> elements;
  for (const char* text : documents) {
    docs.push_back(ParseOrDie(text));
    ASSERT_TRUE(docs.back());
    const std::vector<SignatureDigest> digests = signatureDigests(*docs.back()->Root);
    // Node numbers index the digests of one document only, so each digest is copied beside its
    // element before the next document replaces the vector.
    xmltree::WalkPreOrder(*docs.back()->Root,
                          [&](const xmltree::Node& e, int32_t, int) { elements.emplace_back(&e, digests[e.Number]); });
  }
  int equalPairs = 0;
  // Pairs run across both documents and include each element with itself; a digest must not depend
  // on the document its element came from.
  for (const auto& [a, da] : elements) {
    for (const auto& [b, db] : elements) {
      const bool same = reviewSignature(a) == reviewSignature(b);
      EXPECT_EQ(da == db, same) << a->XML() << " / " << b->XML();
      // An element paired with itself is left out, since it would make the count positive even if
      // no two subtrees were alike.
      equalPairs += same && a != b ? 1 : 0;
    }
    // A present element must never look like a missing one, or a side lacking the node would seem
    // to match it.
    EXPECT_NE(da, absentDigest());
  }
  EXPECT_GT(equalPairs, 0);  // the documents do hold equal subtrees
}

}  // namespace
}  // namespace tarnel::interactive
