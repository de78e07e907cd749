// The merge of one element: attributes, text and mixed content.
#include <gtest/gtest.h>

#include "merge/engine.h"
#include "merge/test_util.h"
#include "xmltree/parse.h"

namespace tarnel::merge {
namespace {

using testing::MergeCase;

rules::Database byID() {
  return tarnel::testing::OneProfileDatabase("r", {tarnel::testing::MakeRule("item", "attribute", {"id"})});
}

// Each case gives a title, then base, local and remote, the rule database, the expected result and
// the expected conflicts, one a line. Exactly one of the last two is empty. Paths and attributes
// are written with expanded names, where {} means no namespace.
TEST(ElementMerge, Cases) {
  // In the second case x is adopted, as base and local both have b and remote has c; y stays 2, as
  // remote kept base's 1; z is new from remote. In the third the contents are %d, %d and nothing,
  // so remote's empty content is taken and closeEmpty makes the tag self-closing. The namespace
  // cases show that an element local left as in base is still merged piece by piece when remote's
  // declarations differ, so the conflict names the element that carries the declaration.
  const MergeCase cases[] = {
      {"only remote changed an element: remote's spelling of it, local formatting elsewhere",
       "<r>\n  <a  x = 'b' y=\"1\"/>\n  <b>t</b>\n</r>", "<r>\n  <a  x = 'b' y=\"1\"/>\n    <b>t</b>\n</r>",
       "<r>\n<a x=\"c\" y=\"1\"></a>\n  <b>t</b>\n</r>", byID(), "<r>\n  <a x=\"c\" y=\"1\"></a>\n    <b>t</b>\n</r>",
       ""},
      {"both changed an element's attributes: local's tag with remote's attribute as remote wrote it",
       "<r><a  x = 'b' y='1'/></r>", "<r><a  x = 'b' y='2'/></r>", "<r><a x=\"c\" y='1' z=\"3\"/></r>", byID(),
       "<r><a  x=\"c\" y='2' z=\"3\"/></r>", ""},
      {"both changed an element: remote's empty form where local kept base's",
       "<r><string name='files'>%d</string></r>", "<r><string name='files' v='l'>%d</string></r>",
       "<r><string name='files'/></r>", byID(), "<r><string name='files' v='l'/></r>", ""},
      {"both set an attribute to the same value", "<r><a x='1'/></r>", "<r><a x='2'/></r>", "<r><a x=\"2\"/></r>",
       byID(), "<r><a x='2'/></r>", ""},
      {"both set an attribute differently", "<r><a x='1'/></r>", "<r><a x='2'/></r>", "<r><a x='3'/></r>", byID(), "",
       "/{}r/{}a: attribute changed differently: {}x\n"},
      {"several attributes in conflict are all reported", "<r xmlns:x='urn:p'><a x:x='1' y='1'/></r>",
       "<r xmlns:x='urn:p'><a x:x='2' y='2'/></r>", "<r xmlns:x='urn:p'><a x:x='3' y='3'/></r>", byID(), "",
       "/{}r/{}a: attribute changed differently: {urn:p}x\n/{}r/{}a: attribute changed differently: {}y\n"},
      {"remote removes an attribute local kept", "<r><a x='1'  y='2' z='3'/></r>", "<r><a x='1'  y='2' z='3' /></r>",
       "<r><a x='1' z='3'/></r>", byID(), "<r><a x='1' z='3' /></r>", ""},
      {"remote additions go after local's attributes in remote's order", "<r><a x='1'/></r>", "<r><a w='0' x='1'/></r>",
       "<r><a q='2' x='1' p=\"3\"/></r>", byID(), "<r><a w='0' x='1' q='2' p=\"3\"/></r>", ""},
      {"local and remote remove the same attribute", "<r><a x='1' y='2'/></r>", "<r><a y='2'/></r>",
       "<r><a y='2'/></r>", byID(), "<r><a y='2'/></r>", ""},
      {"remote changes a namespace declaration", "<r><a xmlns:x='urn:1'/></r>", "<r><a xmlns:x='urn:1'/></r>",
       "<r><a xmlns:x='urn:2'/></r>", byID(), "",
       "/{}r/{}a: namespace declaration changed; manual resolution required\n"},
      {"remote adds a default namespace declaration on a child that keeps its name",
       "<r><a><x:b xmlns:x='urn:p'/></a></r>", "<r><a><x:b xmlns:x='urn:p'/></a></r>",
       "<r><a><x:b xmlns:x='urn:p' xmlns='urn:d'/></a></r>", byID(), "",
       "/{}r/{}a/{urn:p}b: namespace declaration changed; manual resolution required\n"},
      {"leaf text changed by remote only", "<r><a k='1'>old</a></r>", "<r>\n<a k='1'>old</a></r>",
       "<r><a k='1'>new &amp; better</a></r>", byID(), "<r>\n<a k='1'>new &amp; better</a></r>", ""},
      {"a self-closing local element receives remote content", "<r><a/></r>", "<r><a /></r>", "<r><a>text</a></r>",
       byID(), "<r><a >text</a></r>", ""},
      {"an element local left self-closing takes remote's tags with remote's content", "<r><Value /><b/></r>",
       "<r><Value /><b x='1'/></r>", "<r><Value>text</Value><b/></r>", byID(), "<r><Value>text</Value><b x='1'/></r>",
       ""},
      {"both changed an element: remote's tags where local kept base's", "<r><a k='1'>x</a></r>",
       "<r><a k='2'>y</a></r>", "<r><a k='1' >x</a ></r>", byID(), "<r><a k='2' >y</a ></r>", ""},
      {"leaf text changed by both the same way", "<r><a>1</a></r>", "<r><a>2</a></r>", "<r><a>2</a></r>", byID(),
       "<r><a>2</a></r>", ""},
      {"leaf text changed differently", "<r><a>1</a></r>", "<r><a>2</a></r>", "<r><a>3</a></r>", byID(), "",
       "/{}r/{}a: text, CDATA or mixed content changed differently\n"},
      {"mixed content: remote's part list is taken whole", "<r><p>a <b>x</b> c</p></r>", "<r><p>a <b>x</b> c</p></r>",
       "<r><p>a <b>y</b> <!--n--> c</p></r>", byID(), "<r><p>a <b>y</b> <!--n--> c</p></r>", ""},
      {"a comment in element content makes it a content change", "<r><a>\n  <b/>\n</a></r>",
       "<r><a>\n  <b/>\n  <c/>\n</a></r>", "<r><a>\n  <!-- note -->\n  <b/>\n</a></r>", byID(), "",
       "/{}r/{}a: text, CDATA or mixed content changed differently\n"},
      {"whitespace-only changes are not content changes", "<r>\n  <a>\n    <b/>\n  </a>\n</r>",
       "<r>\n  <a>\n    <b/>\n    <c/>\n  </a>\n</r>", "<r><a><b x='1'/></a></r>", byID(),
       "<r>\n  <a>\n    <b x='1'/>\n    <c/>\n  </a>\n</r>", ""},
      {"CDATA changed by remote only", "<r><a><![CDATA[x]]></a></r>", "<r><a><![CDATA[x]]></a></r>",
       "<r><a><![CDATA[y]]></a></r>", byID(), "<r><a><![CDATA[y]]></a></r>", ""},
      {"an element only local renamed keeps its new name", "<r>\n  <a/>\n</r>", "<r>\n  <b/>\n</r>",
       "<r>\n  <a/>\n</r>", byID(), "<r>\n  <b/>\n</r>", ""},
  };
  for (const MergeCase& c : cases) testing::RunMergeCase(c);
}

// engine::node settles whatever remote left alone before it compares names. A name conflict
// therefore needs remote's text to differ from both base's and local's, as in the first half but
// not the second.
TEST(ElementMerge, TypeChangeOfCorrespondingElements) {
  // Corresponding elements of another name only meet when a caller pairs
  // them itself (the child-list merge pairs by keys, which hold the name).
  testing::DirectMerge remoteRenamed("<r><a x='1'/></r>", "<r><a x='1'/></r>", "<r><b x='2'/></r>");
  remoteRenamed.mergeChild(0);
  // One conflict, although x changed from 1 to 2 as well: node returns at the name, before any
  // attribute is merged.
  ASSERT_EQ(remoteRenamed.engine.conflicts.size(), 1u);
  EXPECT_EQ(remoteRenamed.engine.conflicts[0].Reason, "element type changed");
  // Path and ID are taken from local's element, so the path ends in a, not in remote's b.
  EXPECT_EQ(remoteRenamed.engine.conflicts[0].Path, "/{}r/{}a");
  EXPECT_EQ(remoteRenamed.engine.conflicts[0].TargetID, "325cd271f827ff8444ccec5d");

  // Remote left the element alone: local's new name stands.
  testing::DirectMerge localRenamed("<r><a x='1'/></r>", "<r><b x='2'/></r>", "<r><a x='1'/></r>");
  localRenamed.mergeChild(0);
  EXPECT_TRUE(localRenamed.engine.conflicts.empty());
  EXPECT_EQ(localRenamed.docs[1]->Text(), "<r><b x='2'/></r>");
}

TEST(ElementMerge, SimpleAndSameExpandedNames) {
  auto doc =
      std::move(*xmltree::Parse("<r><a>\n <b/> </a><a>x<b/></a><a><!--c--></a><a/><a><?p?></a><a><![CDATA[ ]]></a>"
                                "<a><b/>&#9;<b/></a></r>"));
  // The seven a elements hold, in order: b between whitespace, text before b, a comment, nothing,
  // an instruction, CDATA, and two b with a character reference between them.
  std::vector<xmltree::Node*> k = doc->Root->Children();
  EXPECT_TRUE(simple(*k[0]));
  EXPECT_FALSE(simple(*k[1]));
  // simple calls layoutOf with relaxed false, so a lone comment makes the content opaque; the
  // instruction in k[4] does the same.
  EXPECT_FALSE(simple(*k[2]));
  EXPECT_TRUE(simple(*k[3]));
  EXPECT_FALSE(simple(*k[4]));
  // The part's kind decides here: CDATA is opaque even when it holds a single space.
  EXPECT_FALSE(simple(*k[5]));
  // Whitespace written as a reference was meant as content.
  EXPECT_FALSE(simple(*k[6]));

  auto a = std::move(*xmltree::Parse("<r x='1' xmlns:x='urn:p'><x:a>t</x:a><b/></r>"));
  // Values, text and prefixes do not count; names, their order and the
  // number of attributes and children do.
  auto same = std::move(*xmltree::Parse("<r xmlns:x='urn:p' x='2'>\n<x:a/>text<b/></r>"));
  auto moreAttributes = std::move(*xmltree::Parse("<r x='1' xmlns:x='urn:p'><x:a>t</x:a><b y=''/></r>"));
  auto moreChildren = std::move(*xmltree::Parse("<r x='1' xmlns:x='urn:p'><x:a>t</x:a><b/><b/></r>"));
  auto otherNamespace = std::move(*xmltree::Parse("<r x='1' xmlns:x='urn:other'><x:a>t</x:a><b/></r>"));
  auto otherOrder = std::move(*xmltree::Parse("<r xmlns:x='urn:p' x='1'><x:a>t</x:a><b/></r>"));
  EXPECT_FALSE(sameExpandedNames(*a->Root, *moreAttributes->Root));
  EXPECT_FALSE(sameExpandedNames(*a->Root, *moreChildren->Root));
  // The declaration xmlns:x has the same name in both, and values are not compared. It is x:a that
  // differs, being in urn:p in one and in urn:other in the other.
  EXPECT_FALSE(sameExpandedNames(*a->Root, *otherNamespace->Root));
  // Attributes are compared by position, here x against xmlns:x at index 0. XML gives their order
  // no meaning, but this comparison does.
  EXPECT_FALSE(sameExpandedNames(*a->Root, *otherOrder->Root));
  // The document same lists its attributes as otherOrder does, so it is compared with that one and
  // not with a. The value of x, the text of x:a and the text between the children differ.
  EXPECT_TRUE(sameExpandedNames(*otherOrder->Root, *same->Root));
}

// The merge compares unedited elements by their source text; that must be
// exactly what writing them gives.
TEST(ElementMerge, SourceTextOfAnElementIsItsWrittenForm) {
  // Holds spellings a writer could easily normalize: a byte order mark, CRLF, both quotes, blanks
  // around = and before the end of a tag, references and CDATA. engine::xml takes the source slice
  // for an unedited element and XML() for an edited one, so a difference between the two would
  // look like a change nobody made.
  const std::string doc =
      "\xEF\xBB\xBF<?xml version='1.0'?>\r\n<r a = \"&amp;\" >\r\n <b/><c x='1' />"
      "<d><![CDATA[<x>]]>&#65;<!--c--><?p i?></d><x:e xmlns:x='urn:p'></x:e >\r\n</r>";
  auto parsed = xmltree::Parse(doc);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
  std::vector<const xmltree::Node*> stack{(*parsed)->Root};
  int seen = 0;
  while (!stack.empty()) {
    const xmltree::Node* n = stack.back();
    stack.pop_back();
    seen++;
    ASSERT_EQ(n->owner(), parsed->get());
    EXPECT_EQ(n->XML(), std::string_view(n->owner()->Source).substr(n->Start, n->End - n->Start));
    for (const xmltree::Node* c : n->Children()) stack.push_back(c);
  }
  // These are r, b, c, d and x:e; the x inside CDATA is text. The count keeps the test from
  // passing after visiting too few.
  EXPECT_EQ(seen, 5);
}

// The result check reads the written bytes without a tree; it must agree
// with comparing two parsed trees.
TEST(SameExpandedNames, StreamedBytesAgreeWithTrees) {
  const std::string tree = "<r xmlns:x='u' a='1'><x:b x:c='2'/>t<d><e/></d></r>";
  // These vary only in what neither comparison looks at: attribute values, text, comments and how
  // an empty element is written.
  const std::string same[] = {tree, "<r xmlns:x='u' a='9'><x:b x:c='x'>text</x:b><d><e></e></d></r>",
                              "<r xmlns:x='u' a='1'><x:b x:c='2'></x:b><d><e/><!--c--></d></r>"};
  // A child too many shows in Start, one too few in End: for the second e, nextChild finds nothing
  // left in d; for the empty d, End still finds e waiting. With v for u the mismatch comes at x:b,
  // as the declaration on r keeps its name.
  const std::string differ[] = {
      "<r xmlns:x='u' a='1'><x:b x:c='2'/><d><e/><e/></d></r>",  // a child too many
      "<r xmlns:x='u' a='1'><x:b x:c='2'/><d/></r>",             // a child too few
      "<r xmlns:x='u' a='1'><x:b c='2'/><d><e/></d></r>",        // attribute namespace
      "<r xmlns:x='u' b='1'><x:b x:c='2'/><d><e/></d></r>",      // attribute name
      "<r xmlns:x='v' a='1'><x:b x:c='2'/><d><e/></d></r>",      // element namespace
      "<r xmlns:x='u' a='1'><x:b x:c='2'/><d><e/></d><f/></r>",  // a root child too many
  };
  auto doc = xmltree::Parse(tree);
  ASSERT_TRUE(doc.has_value());
  const Node& root = *(*doc)->Root;
  for (const std::string& bytes : same) {
    auto parsed = xmltree::Parse(bytes);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_TRUE(sameExpandedNames(root, *(*parsed)->Root)) << bytes;
    EXPECT_EQ(sameExpandedNamesAs(root, bytes), true) << bytes;
  }
  for (const std::string& bytes : differ) {
    auto parsed = xmltree::Parse(bytes);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_FALSE(sameExpandedNames(root, *(*parsed)->Root)) << bytes;
    EXPECT_EQ(sameExpandedNamesAs(root, bytes), false) << bytes;
  }
  // Unreadable bytes fail as Parse does, even after a difference.
  auto bad = sameExpandedNamesAs(root, "<r><x/><y></r>");
  // The first tag already differs, as this r lacks both attributes of the tree's root. The matcher
  // only notes that and lets the scan read on, so the unclosed y is still reached and its error is
  // returned instead of false.
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message, xmltree::Parse("<r><x/><y></r>").error().message);
}

}  // namespace
}  // namespace tarnel::merge
