// The places of elements pinned to the trees they were found in: a plain
// element's bytes are its standalone text.
#include "interactive/element_places.h"

#include <gtest/gtest.h>

#include "interactive/standalone.h"
#include "xmltree/parse.h"

namespace tarnel::interactive {
namespace {

// Each document is parsed once; its places are checked against the expected flags, and the cut
// text against standalone() on the same tree.
TEST(ElementPlaces, APlainElementsBytesAreItsStandaloneText) {
  struct Case {
    const char* xml;
    std::vector<bool> plain;  // by element number
  };
  // In the last case the numbers are a 0, b 1, p:c 2, d 3: the declaration on b rules out b and
  // p:c, but not its parent a or its sibling d.
  const std::vector<Case> cases = {
      {"\xEF\xBB\xBF<a>\r\n <b x=\"1\" y='&amp;'/><c><![CDATA[<]]><!--n--><?p q?>t&#65;</c ></a>", {true, true, true}},
      {"<?xml version='1.0'?>\n<!-- before -->\n<a><b/></a>\n<!-- after -->", {true, true}},
      {"<a xmlns='u'><b/></a>", {false, false}},
      {"<a><b xmlns:p='u'><p:c/></b><d/></a>", {true, false, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    auto doc = xmltree::Parse(c.xml);
    ASSERT_TRUE(doc.has_value()) << doc.error().message;
    const std::vector<const xmltree::Node*> byNumber = elementsByNumber(**doc);
    const std::vector<ElementPlace> places = placesOf(byNumber);
    // Stops the test on a mismatch, since the loop indexes c.plain by n. It also shows that
    // comments, CDATA and processing instructions take no number: the first case has just 3.
    ASSERT_EQ(places.size(), c.plain.size());
    for (size_t n = 0; n < places.size(); n++) {
      EXPECT_EQ(places[n].number, n);
      EXPECT_EQ(places[n].plain, c.plain[n]) << n;
      EXPECT_EQ(places[n].selfClosing, byNumber[n]->selfClosing);
      if (places[n].plain) {
        EXPECT_EQ(plainText((*doc)->Source, places[n]), standalone(byNumber[n])) << n;
      }
    }
  }
}

}  // namespace
}  // namespace tarnel::interactive
