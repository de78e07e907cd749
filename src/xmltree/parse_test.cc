/*
 * Checks the reading functions of the XML tree by feeding them literal inputs and comparing what
 * comes back: parts, names, offsets, decoded values, exact error messages and the bytes written
 * out again. Inputs that must succeed mostly go through ParseOrDie and a check of its pointer,
 * while inputs that must fail call Parse, ParseSettings, Scan or CheckHead directly and compare
 * the message text in full. Scan keeps no tree, so a Recorder turns its callbacks into a list of
 * strings that can be compared as a whole. The same tables are run through more than one entry
 * point where these must agree, above all the error table for Parse and Scan. Tests share no
 * state: each builds its own input and documents.
 */
#include "xmltree/parse.h"

#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/documents.h"

namespace tarnel::xmltree {
namespace {

using namespace std::string_literals;

using testing::ParseOrDie;

// Recorder notes what Scan hands over: each element's name, attribute
// names and parent's name, and each end.
struct Recorder : ElementVisitor {
  // One string for each callback, in the order of the calls. A start reads like "{v}c({v}k {}k) in
  // {u}r": element name, attribute names in parentheses separated by a space, then the parent's
  // name.
  std::vector<std::string> events;
  // The node handed in is gone after the call, so everything of interest is copied into strings
  // here and no pointer or view is kept.
  void Start(const Node& e) override {
    std::string line = e.Name().String() + "(";
    for (size_t i = 0; i < e.Attributes.size(); i++) {
      if (i > 0) line += ' ';
      line += e.Attributes[i].Name().String();
    }
    // The root has no parent and is written with "-", which cannot be confused with a real name
    // because those begin with a brace.
    line += ") in " + (e.Parent == nullptr ? std::string("-") : e.Parent->Name().String());
    events.push_back(line);
    // Reached through the node's owner, the only way from a visitor to the document. It is set
    // again at each start, so it stays empty if no element ever opens.
    encoding = e.owner()->Format.Encoding;
  }
  // End carries no node. As elements nest, an "end" belongs to the latest start that has not been
  // ended yet.
  void End() override { events.push_back("end"); }
  std::string encoding;  // of the document being read
};

// Turns the kinds into their names, so that one comparison covers number, order and kind of the
// parts and a failure prints readable words.
std::vector<std::string> Kinds(std::span<const Part> parts) {
  std::vector<std::string> kinds;
  for (const Part& p : parts) kinds.emplace_back(KindName(p.Kind));
  return kinds;
}

// Nested(2) gives "<e><e></e></e>", seven bytes for each level. It is built by loops, so a depth
// of 200000 costs no stack here.
std::string Nested(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "<e>";
  for (int i = 0; i < depth; ++i) s += "</e>";
  return s;
}

// The byte order mark is no part: it is kept in Format.BOM, and the first of the six parts is the
// XML declaration. The line ends between the items are text parts of their own.
TEST(Parse, DocumentLevelPartsAndExactBytes) {
  const std::string data = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- top -->\n<r>x</r>\n";
  auto doc = ParseOrDie(data);
  ASSERT_TRUE(doc);
  EXPECT_EQ(Kinds(doc->Parts), (std::vector<std::string>{"instruction", "text", "comment", "text", "element", "text"}));
  EXPECT_EQ(doc->Parts[0].Raw(), "<?xml version=\"1.0\" encoding=\"utf-8\"?>");
  // Only the raw spelling of an instruction is kept as content; its Text is empty, unlike that of
  // a comment, which is the part between the delimiters.
  EXPECT_EQ(doc->Parts[0].Text(), "");
  EXPECT_EQ(doc->Parts[2].Raw(), "<!-- top -->");
  EXPECT_EQ(doc->Parts[2].Text(), " top ");
  // The part of an element is a link to its node. Its Raw is empty because the spelling of the
  // element is held by the node and its own parts.
  EXPECT_EQ(doc->Parts[4].Element(), doc->Root);
  EXPECT_EQ(doc->Parts[4].Raw(), "");
  EXPECT_EQ(doc->Format.BOM, "\xEF\xBB\xBF");
  EXPECT_EQ(doc->Source, data.substr(3));
  // Start and End count bytes in Source, which begins after the mark, not bytes in the file. End
  // is one past the closing tag, here one short of the size because of the final line end.
  EXPECT_EQ(doc->Root->Start, doc->Source.find("<r>"));
  EXPECT_EQ(doc->Root->End, doc->Source.size() - 1);
  auto bytes = doc->Bytes();
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, data);
}

// Numbers are given to elements as they open, and the text "t" between b and c takes none. The
// walk uses its own stack and visits a parent before its children.
TEST(Parse, NodesAreNumberedInDocumentOrder) {
  auto doc = ParseOrDie("<a><b/>t<c><d/><e/></c><f/></a>");
  ASSERT_TRUE(doc);
  std::vector<std::string> order;
  std::vector<const Node*> pending{doc->Root};
  while (!pending.empty()) {
    const Node* n = pending.back();
    pending.pop_back();
    order.push_back(std::string(n->LexicalName()) + "=" + std::to_string(n->Number));
    const std::vector<Node*> kids = n->Children();
    // Children are pushed last to first, so the first child is on top of the stack and is taken
    // next. Pushed the other way round, the walk would give a, f, c and so on.
    for (auto k = kids.rbegin(); k != kids.rend(); ++k) pending.push_back(*k);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"a=0", "b=1", "c=2", "d=3", "e=4", "f=5"}));
  // A node made after parsing continues the count: 0 to 5 are taken by a to f, so it gets 6 and no
  // number occurs twice.
  EXPECT_EQ(doc->NewNode()->Number, 6u);
}

// An opening tag is split into pieces that joined together give its bytes back: for each attribute
// the space before it, its name, the equals sign with the space around it, the quote and the raw
// value, and at the end openTail with the closing bracket.
TEST(Parse, OpeningTagSpelling) {
  auto doc = ParseOrDie("<a x = 'it\"s'\n\ty=\"1\"/>");
  ASSERT_TRUE(doc);
  const Node& a = *doc->Root;
  ASSERT_EQ(a.Attributes.size(), 2u);
  EXPECT_EQ(a.Attributes[0].leading(), " ");
  EXPECT_EQ(a.Attributes[0].LexicalName(), "x");
  EXPECT_EQ(a.Attributes[0].assignment(), " = ");
  EXPECT_EQ(a.Attributes[0].quote(), '\'');
  EXPECT_EQ(a.Attributes[0].rawValue(), "it\"s");
  EXPECT_EQ(a.Attributes[0].Value(), "it\"s");
  EXPECT_EQ(a.Attributes[1].leading(), "\n\t");
  EXPECT_EQ(a.Attributes[1].assignment(), "=");
  EXPECT_EQ(a.openTail, "/>");
  EXPECT_TRUE(a.selfClosing);
  // A self-closing element has no closing tag to store, so close is empty and End falls right
  // after "/>".
  EXPECT_EQ(a.close, "");
  EXPECT_TRUE(a.Parts.empty());
  EXPECT_EQ(a.Start, 0u);
  EXPECT_EQ(a.End, doc->Source.size());

  // An element with separate tags but nothing in it also has no parts; selfClosing and close are
  // what tell it from the short form. "<a >" is 4 bytes and "</a >" is 5, which makes End 9.
  auto open = ParseOrDie("<a ></a >");
  ASSERT_TRUE(open);
  EXPECT_EQ(open->Root->openTail, " >");
  EXPECT_EQ(open->Root->close, "</a >");
  EXPECT_FALSE(open->Root->selfClosing);
  EXPECT_TRUE(open->Root->Parts.empty());
  EXPECT_EQ(open->Root->End, 9u);
}

TEST(Parse, TextRunsResolveReferencesAndLineEnds) {
  auto doc = ParseOrDie("<r>x &amp; y&#x41;&#66;\r\nz\rw<![CDATA[a&amp;\r\nb]]>plain<!--c\r\n-->t</r>");
  ASSERT_TRUE(doc);
  const auto& parts = doc->Root->Parts;
  // References and line ends do not split a run of text, so everything before the CDATA section is
  // one part. A CDATA section or a comment does end the run.
  EXPECT_EQ(Kinds(parts), (std::vector<std::string>{"text", "cdata", "text", "comment", "text"}));
  EXPECT_EQ(parts[0].Raw(), "x &amp; y&#x41;&#66;\r\nz\rw");
  // "&amp;" becomes "&", the two numeric references become "A" and "B", and both CR LF and the
  // lone CR become a single LF. Raw keeps the spelling for writing back.
  EXPECT_EQ(parts[0].Text(), "x & yAB\nz\nw");
  EXPECT_EQ(parts[1].Raw(), "<![CDATA[a&amp;\r\nb]]>");
  // In a CDATA section "&amp;" is five ordinary characters and stays, while the line end is still
  // turned into LF.
  EXPECT_EQ(parts[1].Text(), "a&amp;\nb");
  // Unchanged text shares the source instead of being copied.
  EXPECT_EQ(parts[2].Text().data(), parts[2].Raw().data());
  // The text of a comment is handed out as written, with CR LF left in place, in contrast to text
  // and CDATA.
  EXPECT_EQ(parts[3].Text(), "c\r\n");
  // DirectText joins the text and CDATA parts in order and leaves the comment out, so "plain" and
  // "t" meet as "plaint".
  EXPECT_EQ(doc->Root->DirectText(), "x & yAB\nz\nwa&amp;\nbplaint");
}

TEST(Parse, AttributeValuesAreDecodedFromTheirSpelling) {
  auto doc =
      ParseOrDie("<r a=\"x&#9;&#10;&#13;y&lt;&gt;&amp;&apos;&quot;&#x10FFFF;\" b=\"l1\r\nl2\rl3\tt\nend\" c='plain'/>");
  ASSERT_TRUE(doc);
  const auto& attrs = doc->Root->Attributes;
  // A tab, LF or CR written as a numeric reference survives as that very character; this is how a
  // CR can be part of a value at all, since a literal one is turned into LF.
  EXPECT_EQ(attrs[0].Value(), "x\t\n\ry<>&'\"\U0010FFFF");
  // Literal CR LF and CR become LF, but a literal tab or LF is not replaced by a space. Callers
  // therefore see line breaks inside values.
  EXPECT_EQ(attrs[1].Value(), "l1\nl2\nl3\tt\nend");
  EXPECT_EQ(attrs[1].rawValue(), "l1\r\nl2\rl3\tt\nend");
  // The pointers are compared, not the contents: a value with nothing to decode is a view of its
  // raw spelling and takes no memory of its own.
  EXPECT_EQ(attrs[2].Value().data(), attrs[2].rawValue().data());
  EXPECT_EQ(doc->Root->Attribute(Name{"", "a"}), "x\t\n\ry<>&'\"\U0010FFFF");
  // A missing attribute gives nullopt, which callers can tell from one that is present with an
  // empty value.
  EXPECT_EQ(doc->Root->Attribute(Name{"", "missing"}), std::nullopt);
}

// Leading zeros are legal and make a reference as long as the writer
// likes; its value is still that of the digits.
TEST(Parse, CharacterReferencesOfAnyLength) {
  auto doc = ParseOrDie(
      "<r d=\"&#000000065;\" x='&#x00000000041;' z=\"&#0000000000000000065;&#x000000000000000000000010FFFF;\">"
      "&#000000065;&#x0000000000000000000000042;</r>");
  ASSERT_TRUE(doc);
  const auto& attrs = doc->Root->Attributes;
  // Hexadecimal 41 is decimal 65, so the first two values are both "A" whatever the number of
  // zeros. The third joins two long references and ends in the highest legal character, U+10FFFF.
  EXPECT_EQ(attrs[0].Value(), "A");
  EXPECT_EQ(attrs[1].Value(), "A");
  EXPECT_EQ(attrs[2].Value(), "A\U0010FFFF");
  EXPECT_EQ(doc->Root->DirectText(), "AB");
}

TEST(Parse, Namespaces) {
  auto doc = ParseOrDie(
      "<r xmlns=\"u\" xmlns:x=\"v\"><x:c x:k=\"1\" k=\"2\" xml:lang=\"en\"/><d xmlns=\"\"><e/></d>"
      "<x:f xmlns:x=\"w\"/><g/></r>");
  ASSERT_TRUE(doc);
  const Node& r = *doc->Root;
  EXPECT_EQ(r.Name().String(), "{u}r");
  EXPECT_EQ(r.LexicalName(), "r");
  // Declarations stay in the attribute list under names of their own: the default one has no
  // namespace, and one for a prefix is put in the namespace "xmlns" under the name of the prefix.
  EXPECT_EQ(r.Attributes[0].Name().String(), "{}xmlns");
  EXPECT_EQ(r.Attributes[1].Name().String(), "{xmlns}x");
  const auto children = r.Children();
  ASSERT_EQ(children.size(), 4u);
  const Node& c = *children[0];
  EXPECT_EQ(c.Name().String(), "{v}c");
  EXPECT_EQ(c.LexicalName(), "x:c");
  EXPECT_EQ(c.Parent, &r);
  EXPECT_EQ(c.Attributes[0].Name().String(), "{v}k");
  // The default namespace "u" applies to elements only. An attribute without prefix has no
  // namespace, so x:k and k on the same element are different names and both are allowed.
  EXPECT_EQ(c.Attributes[1].Name().String(), "{}k");
  // The prefix xml is bound from the start, without any declaration in the document.
  EXPECT_EQ(c.Attributes[2].Name().String(), "{http://www.w3.org/XML/1998/namespace}lang");
  EXPECT_EQ(c.Attribute(Name{"v", "k"}), "1");
  // An empty xmlns switches the default namespace off for d and also for its child e, which
  // inherits that state.
  EXPECT_EQ(children[1]->Name().String(), "{}d");
  EXPECT_EQ(children[1]->Children()[0]->Name().String(), "{}e");
  EXPECT_EQ(children[2]->Name().String(), "{w}f");
  // The redeclaration of x ended with its element.
  EXPECT_EQ(children[3]->Name().String(), "{u}g");

  // Declarations of a tag hold for the tag itself, even for its own name before them. The
  // namespace is the decoded value, so "urn:a&amp;b" names "urn:a&b".
  auto own = ParseOrDie("<x:r xmlns:x=\"urn:a&amp;b\" x:x=\"1\"/>");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->Root->Name().String(), "{urn:a&b}r");
  // Declaring xml is accepted as long as it is given the namespace it already has; binding it to
  // another one is an error.
  auto xml = ParseOrDie("<xml:r xmlns:xml=\"http://www.w3.org/XML/1998/namespace\"/>");
  ASSERT_TRUE(xml);
  EXPECT_EQ(xml->Root->Name().String(), "{http://www.w3.org/XML/1998/namespace}r");
}

TEST(Parse, ErrorsInTheirOrder) {
  // Each pair is an input and its whole message. An offset is that of the token's first byte: in
  // "<r><a></b></r>" the wrong closing tag begins at byte 6, which is column 7. A fault inside an
  // attribute is given at the start of its tag, one inside text at the start of the run, so "a
  // &nope; b" reports byte 3 and not 5. Inputs with a NUL need the s suffix, since a plain literal
  // would end at the first NUL.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "XML has no root element"},
      {"<!-- only -->\n", "XML has no root element"},
      {"<?pi x?>", "XML has no root element"},
      {"<r/>x", "text outside root element"},
      {"x<r/>", "text outside root element"},
      {"<r/>\n&amp;", "text outside root element"},
      {"<r/><![CDATA[x]]>", "text outside root element"},
      // Character data outside the root however blank, as a CDATA section too.
      {"<![CDATA[]]><r/>", "text outside root element"},
      {" <![CDATA[ \n ]]> <r/>", "text outside root element"},
      {"<r/>\n<![CDATA[]]>\n", "text outside root element"},
      {"<r/><![CDATA[ ", "XML at byte 4 (line 1, column 5): unclosed CDATA section"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF<r/>", "text outside root element"},  // U+FEFF after the mark is text
      {"<!DOCTYPE r [ ]><r/>", "DTD and XML directives are not supported"},
      {"<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY a \"b\">]><r>&a;</r>",
       "DTD and XML directives are not supported"},
      {"<!DOCTYPE r><!DOCTYPE r><r/>", "DTD and XML directives are not supported"},
      {"<r><!DOCTYPE r></r>", "DTD and XML directives are not supported"},
      {"<!ELEMENT r ANY><r/>", "DTD and XML directives are not supported"},
      {"<r><!ATTLIST r></r>", "DTD and XML directives are not supported"},
      {"<r/><!DOCTYPE r>", "DTD and XML directives are not supported"},
      {"<r/><r/>", "multiple root elements"},
      {"<r/>\n<s a=\"1\"/>", "multiple root elements"},
      {"<r/><x:s/>", "undeclared namespace prefix \"x\""},
      {"<r/></r>", "unexpected end element"},
      {"</r>", "unexpected end element"},
      {"<r xmlns:x=\"\"/>", "invalid namespace declaration x"},
      {"<r xmlns:xmlns=\"u\"/>", "invalid namespace declaration xmlns"},
      {"<r xmlns:xml=\"u\"/>", "invalid namespace declaration xml"},
      {"<r xmlns:x=\"http://www.w3.org/XML/1998/namespace\"/>", "invalid namespace declaration x"},
      {"<r xmlns:x=\"http://www.w3.org/2000/xmlns/\"/>", "invalid namespace declaration x"},
      {"<r xmlns=\"http://www.w3.org/2000/xmlns/\"/>", "reserved namespace URI"},
      {"<r xmlns=\"http://www.w3.org/XML/1998/namespace\"/>", "reserved namespace URI"},
      {"<xmlns:r/>", "xmlns cannot be an element prefix"},
      {"<a:b:c/>", "invalid qualified name \"a:b:c\""},
      {"<r a:b:c=\"1\"/>", "invalid qualified name \"a:b:c\""},
      {"<:r/>", "invalid qualified name \":r\""},
      {"<r:/>", "invalid qualified name \"r:\""},
      {"<x:r/>", "undeclared namespace prefix \"x\""},
      {"<r x:a=\"1\"/>", "undeclared namespace prefix \"x\""},
      {"<r x:a=\"1\" y:a=\"2\" xmlns:x=\"u\" xmlns:y=\"u\"/>", "duplicate attribute {u}a"},
      {"<r xmlns:x=\"u\"><x:s xmlns:x=\"\"/></r>", "invalid namespace declaration x"},
      // Declaration faults come before name faults of the same tag.
      {"<x:r xmlns:y=\"\"/>", "invalid namespace declaration y"},
      {"<xmlns:r xmlns:x=\"http://www.w3.org/2000/xmlns/\"/>", "invalid namespace declaration x"},
      // Tokenizer faults carry the offset of the failing token.
      {"<r><a></b></r>", "XML at byte 6 (line 1, column 7): mismatched tag"},
      {"<r>text</b>", "XML at byte 7 (line 1, column 8): mismatched tag"},
      {"<r>a &nope; b</r>", "XML at byte 3 (line 1, column 4): undefined entity"},
      {"<r a=1/>", "XML at byte 0 (line 1, column 1): not well-formed (invalid token)"},
      {"<r a/>", "XML at byte 0 (line 1, column 1): not well-formed (invalid token)"},
      {"<r a=\"1\" a=\"2\"/>", "XML at byte 0 (line 1, column 1): duplicate attribute"},
      {"<r>\x01</r>", "XML at byte 3 (line 1, column 4): not well-formed (invalid token)"},
      {"<r>&#1;</r>", "XML at byte 3 (line 1, column 4): reference to invalid character number"},
      // Too large for any character, however many digits: never wrapped around.
      {"<r>&#99999999999999999;</r>", "XML at byte 3 (line 1, column 4): reference to invalid character number"},
      {"<r>&#x10000000000000041;</r>", "XML at byte 3 (line 1, column 4): reference to invalid character number"},
      {"<r a=\"&#99999999999999999;\"/>", "XML at byte 0 (line 1, column 1): reference to invalid character number"},
      {"<r a='&#x0000000110000;'/>", "XML at byte 0 (line 1, column 1): reference to invalid character number"},
      {"<r>a]]>b</r>", "XML at byte 3 (line 1, column 4): not well-formed (invalid token)"},
      {"<r><!-- a -- b --></r>", "XML at byte 3 (line 1, column 4): not well-formed (invalid token)"},
      {"<r><x>", "XML at byte 6 (line 1, column 7): unexpected end of input inside an element"},
      {"<?xml version=\"1.1\"?><r/>", "XML at byte 0 (line 1, column 1): unsupported XML version \"1.1\""},
      {"<?xml version=\"2.0\"?><r/>", "XML at byte 0 (line 1, column 1): unsupported XML version \"2.0\""},
      {"<r/><?xml version=\"1.0\"?>", "XML at byte 4 (line 1, column 5): XML declaration not at start of document"},
      {"<!DOCTYPE r><?xml version=\"1.0\"?><r/>",
       "XML at byte 12 (line 1, column 13): XML declaration not at start of document"},
      // A document type declaration defines no entity, whatever it names.
      {"<!DOCTYPE r SYSTEM \"a.dtd\"><r>&ext;</r>", "XML at byte 30 (line 1, column 31): undefined entity"},
      {"<!DOCTYPE r PUBLIC \"-//x//y\" \"y.dtd\"><r a=\"&ext;\"/>",
       "XML at byte 37 (line 1, column 38): undefined entity"},
      {"<!DOCTYPE r SYSTEM><r/>", "XML at byte 0 (line 1, column 1): syntax error"},
      {"<!DOCTYPE r PUBLIC \"a<b\" \"c\"><r/>", "XML at byte 0 (line 1, column 1): illegal character(s) in public id"},
      {"<!DOCTYPE r>", "XML has no root element"},
      {"<![CDATA[ ]]><?xml version=\"1.0\"?><r/>", "text outside root element"},
      // A target is not a qualified name: no colon, wherever the instruction is.
      {"<?x:pi data?><r/>", "XML at byte 0 (line 1, column 1): invalid processing instruction target \"x:pi\""},
      {"<r><?x:pi?></r>", "XML at byte 3 (line 1, column 4): invalid processing instruction target \"x:pi\""},
      {"<r/><?:pi?>", "XML at byte 4 (line 1, column 5): invalid processing instruction target \":pi\""},
      // A NUL at the start must not make the tokenizer switch to UTF-16.
      {"\0<\0r\0/\0>"s, "XML at byte 0 (line 1, column 1): not well-formed (invalid token)"},
      {"<\0r\0/\0>\0"s, "XML at byte 0 (line 1, column 1): not well-formed (invalid token)"},
      {"<![CDATA[ ]]>\0<\0r\0/\0>"s, "text outside root element"},
      {"<r/><\0x/>"s, "XML at byte 4 (line 1, column 5): not well-formed (invalid token)"},
      {"<r>\0</r>"s, "XML at byte 3 (line 1, column 4): not well-formed (invalid token)"},
      // Encoding faults come first and unchanged.
      {"<?xml version=\"1.0\" encoding=\"koi8-r\"?><r/>", "unsupported or inconsistent XML encoding \"koi8-r\""},
      {"\xFF\xFE\x00\x00"s, "UTF-32 is not supported"},
  };
  for (const auto& [data, want] : cases) {
    SCOPED_TRACE(data);
    auto doc = Parse(data);
    ASSERT_FALSE(doc.has_value());
    EXPECT_EQ(doc.error().message, want);
    // Scan reads as Parse does.
    Recorder recorder;
    // A fresh Recorder is only there to satisfy the interface; events seen before the fault are
    // not looked at.
    auto scanned = Scan(data, recorder);
    ASSERT_FALSE(scanned.has_value());
    EXPECT_EQ(scanned.error().message, want);
  }
}

// A document type declaration without internal subset is prolog text: kept
// whole as an "instruction" part and written back byte for byte.
TEST(Parse, DocumentTypeWithoutInternalSubset) {
  // The part index counts what stands before the declaration: in the first case the XML
  // declaration is part 0 and the line end part 1, so the document type is part 2.
  const struct {
    std::string data;
    std::string doctype;
    size_t part;  // its place among the document's parts
  } cases[] = {
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\">\n</TS>\n", "<!DOCTYPE TS>", 2},
      {"<!DOCTYPE module PUBLIC\n  \"-//Checkstyle//DTD Checkstyle Configuration 1.3//EN\"\n"
       "  \"https://checkstyle.org/dtds/configuration_1_3.dtd\">\n<module name=\"Checker\"/>",
       "<!DOCTYPE module PUBLIC\n  \"-//Checkstyle//DTD Checkstyle Configuration 1.3//EN\"\n"
       "  \"https://checkstyle.org/dtds/configuration_1_3.dtd\">",
       0},
      {"<!-- c --><!DOCTYPE r SYSTEM 'r.dtd' ><r>&amp;</r>", "<!DOCTYPE r SYSTEM 'r.dtd' >", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    auto doc = Parse(c.data);
    // Text streamed into an assertion is evaluated only when the assertion fails, so error() is
    // never called on a result that holds a document.
    ASSERT_TRUE(doc.has_value()) << doc.error().message;
    // Must stop the test when the list is too short, because the next lines index into it.
    ASSERT_GT((*doc)->Parts.size(), c.part);
    EXPECT_EQ((*doc)->Parts[c.part].Kind, PartKind::Instruction);
    EXPECT_EQ((*doc)->Parts[c.part].Raw(), c.doctype);
    EXPECT_EQ((*doc)->Text(), c.data);
    Recorder recorder;
    EXPECT_TRUE(Scan(c.data, recorder).has_value());
    // The system's own settings files have no document type.
    auto settings = ParseSettings(c.data);
    ASSERT_FALSE(settings.has_value());
    EXPECT_EQ(settings.error().message, "DTD and XML directives are not supported");
  }
  // Only the document type is refused in settings: an XML declaration, comments and processing
  // instructions before the root still pass.
  EXPECT_TRUE(ParseSettings("<?xml version=\"1.0\"?><!--c--><?pi x?><tarnel version=\"2\"/>").has_value());
}

TEST(Parse, ErrorOffsetsCountDecodedBytes) {
  // In the file the bad tag starts at byte 12 (mark + 5 UTF-16 units); in
  // the decoded text it starts at byte 5.
  std::string data = "\xFF\xFE";
  // Writes each character as one 16-bit unit, low byte first. This works because no character here
  // lies above U+FFFF. Decoded, "<r>" takes 3 bytes and U+00E9 takes 2, hence byte 5, while the
  // column counts U+00E9 once and is also 5.
  for (const char32_t c : std::u32string(U"<r>\u00e9</x>")) {
    data += static_cast<char>(c & 0xFF);
    data += static_cast<char>(c >> 8);
  }
  auto doc = Parse(data);
  ASSERT_FALSE(doc.has_value());
  EXPECT_EQ(doc.error().message, "XML at byte 5 (line 1, column 5): mismatched tag");
}

// Besides the byte, the line (LF, CR LF and a lone CR each end one) and
// the column in characters, as an editor shows them.
TEST(Parse, ErrorsGiveLineAndColumn) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<r>\n  <a></b>\n</r>", "XML at byte 9 (line 2, column 6): mismatched tag"},
      {"<r>\r\n\r\n  <a></b></r>", "XML at byte 12 (line 3, column 6): mismatched tag"},
      {"<r>\r<a></b></r>", "XML at byte 7 (line 2, column 4): mismatched tag"},
      {"<r>\n\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 <a></b></r>",
       "XML at byte 20 (line 2, column 11): mismatched tag"},
      {"<r>\n<x>\n", "XML at byte 7 (line 2, column 4): unexpected end of input inside an element"},
  };
  for (const auto& [data, want] : cases) {
    auto doc = Parse(data);
    ASSERT_FALSE(doc.has_value()) << data;
    EXPECT_EQ(doc.error().message, want);
  }
}

// The head of a longer file fails as the whole would where its fault lies
// in it, and passes where it is sound as far as it goes, even cut inside a
// token or a character.
TEST(CheckHead, RefusesWhatTheHeadAloneShows) {
  // The string has 12 bytes. Without the last one it ends inside the second surrogate, and without
  // the last three inside the first; both cuts must pass, since the following bytes could complete
  // the character.
  const std::string utf16 = "\xFF\xFE<\0r\0>\0\x3D\xD8\x00\xDE"s;  // <r> and U+1F600 as a surrogate pair
  // An empty second string means that the head must pass. A lone lead byte at the very end is
  // taken as a cut character, but a continuation byte with no lead byte, like the second byte of
  // "\x1f\x8b", is an error wherever the file goes on.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<r><a b=\"1", ""},
      {"<?xml version=\"1.0\"?>\n<r>\n  <!-- c", ""},
      {"<r>\xd0\xbf\xd1", ""},  // cut inside a two-byte character
      {utf16.substr(0, utf16.size() - 1), ""},
      {utf16.substr(0, utf16.size() - 3), ""},
      {"<r/>\n<![CDATA[ not closed yet", "text outside root element"},
      {"<r>\n</x>", "XML at byte 4 (line 2, column 1): mismatched tag"},
      {"PK\x03\x04", "text outside root element"},
      {"\x1f\x8b\x08\x00\x00\x00\x00\x00"s, "invalid UTF-8 data"},
      {"<\x01r>", "XML at byte 0 (line 1, column 1): not well-formed (invalid token)"},
      {"junk before <r>", "text outside root element"},
      {"<!DOCTYPE r [<!ENTITY a \"b\">]><r>", "DTD and XML directives are not supported"},
      {"<!DOCTYPE r SYSTEM \"r.dtd\"><r>", ""},
      {"<r>\xff\xfe\xfd\xfc", "invalid UTF-8 data"},
      {"\xFF\xFE\x00\x00<\0"s, "UTF-32 is not supported"},
  };
  for (const auto& [head, want] : cases) {
    const Result<void> checked = CheckHead(head);
    if (want.empty()) {
      EXPECT_TRUE(checked.has_value()) << head << ": " << checked.error().message;
    } else {
      ASSERT_FALSE(checked.has_value()) << head;
      EXPECT_EQ(checked.error().message, want) << head;
    }
  }
}

TEST(Parse, NestingLimit) {
  // The limit is inclusive: exactly kMaxDepth nested elements are accepted, one more is refused.
  auto deepest = Parse(Nested(kMaxDepth));
  ASSERT_TRUE(deepest.has_value()) << deepest.error().message;
  int depth = 0;
  // Goes down by first child, the only child there is, and counts the levels to show that none was
  // dropped.
  for (const Node* n = (*deepest)->Root; n != nullptr; n = n->Children().empty() ? nullptr : n->Children()[0]) {
    ++depth;
  }
  EXPECT_EQ(depth, kMaxDepth);
  EXPECT_EQ((*deepest)->Text(), Nested(kMaxDepth));

  // An input far beyond the limit must end in the same plain error as one that is a single level
  // too deep.
  for (const int depth : {kMaxDepth + 1, 200000}) {
    auto doc = Parse(Nested(depth));
    ASSERT_FALSE(doc.has_value());
    EXPECT_EQ(doc.error().message, "XML nesting exceeds 2048 elements");
  }
  Recorder recorder;
  EXPECT_TRUE(Scan(Nested(kMaxDepth), recorder).has_value());
  // One start and one end for each element. This has to be checked before the next scan, which
  // adds its events to the same recorder.
  EXPECT_EQ(recorder.events.size(), 2u * kMaxDepth);
  EXPECT_FALSE(Scan(Nested(kMaxDepth + 1), recorder).has_value());
}

TEST(Scan, ElementsInDocumentOrderWithTheirNames) {
  const std::string data =
      "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<r xmlns=\"u\" xmlns:x=\"v\" a=\"1\">"
      "<x:c x:k=\"&amp;\" k=\"2\"/>text<d xmlns=\"\"><e/></d><!--c--></r>\n";
  Recorder recorder;
  ASSERT_TRUE(Scan(data, recorder).has_value());
  // The self-closing c gives a start and an end like any other element, while the text, the
  // comment and the XML declaration give no event. Four elements make eight entries.
  EXPECT_EQ(recorder.events,
            (std::vector<std::string>{"{u}r({}xmlns {xmlns}x {}a) in -", "{v}c({v}k {}k) in {u}r", "end",
                                      "{}d({}xmlns) in {u}r", "{}e() in {}d", "end", "end", "end"}));
  // A document in another encoding is decoded first.
  std::string utf16 = "\xFF\xFE";
  // An ASCII character becomes a UTF-16LE unit by adding a zero byte after it.
  for (const char c : std::string("<r><a/></r>")) {
    utf16 += c;
    utf16 += '\0';
  }
  Recorder other;
  ASSERT_TRUE(Scan(utf16, other).has_value());
  EXPECT_EQ(other.events, (std::vector<std::string>{"{}r() in -", "{}a() in {}r", "end", "end"}));
  EXPECT_EQ(other.encoding, "UTF-16LE");

  // Siblings with more and more attributes, read into one node per depth.
  std::string growing = "<r>";
  std::string last = "{}a(";
  // Sibling number n has the attributes k0 to kn, so each has one more than the one before. A list
  // that kept or lost entries when its node is used again would show in the names.
  for (int n = 0; n < 40; ++n) {
    growing += "<a";
    for (int k = 0; k <= n; ++k) growing += " k" + std::to_string(k) + "=\"1\"";
    growing += "/>";
  }
  for (int k = 0; k < 40; ++k) last += (k > 0 ? " {}k" : "{}k") + std::to_string(k);
  Recorder wide;
  ASSERT_TRUE(Scan(growing + "</r>", wide).has_value());
  // The root and 40 siblings are 41 elements with two events each. The root's start is event 0 and
  // sibling n starts at 1 + 2n, so the last, n = 39, is event 79.
  ASSERT_EQ(wide.events.size(), 82u);
  EXPECT_EQ(wide.events[79], last + ") in {}r");
}

TEST(Parse, EntityExpansionIsNeverReached) {
  std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n";
  laughs += " <!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n";
  // Each level names the one below ten times, so lol9 would stand for 10^9 copies of "lol", about
  // 3 GB. The input is refused at its document type declaration, before any entity is defined.
  for (int i = 2; i <= 9; ++i) {
    laughs += " <!ENTITY lol" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) laughs += "&lol" + std::to_string(i - 1) + ";";
    laughs += "\">\n";
  }
  laughs += "]>\n<lolz>&lol9;</lolz>\n";
  auto doc = Parse(laughs);
  ASSERT_FALSE(doc.has_value());
  EXPECT_EQ(doc.error().message, "DTD and XML directives are not supported");

  // An external entity cannot be pulled in either: the reference is simply
  // undefined without a DTD.
  auto external = Parse("<r>&ext;</r>");
  ASSERT_FALSE(external.has_value());
  EXPECT_EQ(external.error().message, "XML at byte 3 (line 1, column 4): undefined entity");
}

// Refused at the first section. Read one after another, each by a fresh
// tokenizer over the rest of the input, 400,000 of them took many seconds.
TEST(Parse, ManyDocumentLevelCdataSectionsAreRefusedAtTheFirst) {
  std::string data;
  for (int i = 0; i < 400'000; ++i) data += "<![CDATA[ ]]>\n";
  // A valid root closes the input, which leaves the sections before it as the only fault.
  data += "<r/>";
  auto doc = Parse(data);
  ASSERT_FALSE(doc.has_value());
  EXPECT_EQ(doc.error().message, "text outside root element");
}

TEST(Parse, LargeTextSpanningFeedChunks) {
  // Runs longer than one feed of the tokenizer stay single text Parts.
  std::string body(3 << 20, 'a');
  for (size_t i = 0; i < body.size(); i += 1000) body[i] = '\n';
  // Five bytes replace five bytes, so the size of the body and the places of the line ends stay
  // the same. Decoding shrinks the reference from five bytes to one, which is why the text is 4
  // bytes shorter than the raw run.
  body.replace(1 << 20, 5, "&amp;");
  const std::string data = "<r a=\"" + std::string(1 << 20, 'v') + "\">" + body + "</r>";
  auto doc = ParseOrDie(data);
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->Root->Parts.size(), 1u);
  EXPECT_EQ(doc->Root->Parts[0].Raw(), body);
  EXPECT_EQ(doc->Root->Parts[0].Text().size(), body.size() - 4);
  EXPECT_EQ(doc->Text(), data);
}

// Tokens of megabytes (a value, a comment, an instruction) that the
// tokenizer reads across many feeds keep their bytes, and a fault inside
// or after one is reported where the token began.
TEST(Parse, TokensLongerThanManyFeeds) {
  const std::string value(5 << 20, 'v'), comment(3 << 20, 'c');
  // The reference at the very end of the long value forces it to be decoded, so the test covers a
  // copied value as well as the raw spelling.
  const std::string data = "<r a=\"" + value + "&#9;\" b='1'><!--" + comment + "--><?pi " + comment + "?></r>";
  auto doc = ParseOrDie(data);
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->Root->Attributes.size(), 2u);
  EXPECT_EQ(doc->Root->Attributes[0].Value(), value + "\t");
  EXPECT_EQ(doc->Root->Parts[0].Text(), comment);
  EXPECT_EQ(doc->Text(), data);

  const std::string unclosed = "<r><e a=\"" + value + "\"></r>";
  auto bad = Parse(unclosed);
  ASSERT_FALSE(bad.has_value());
  // The faulty token is the final "</r>", whose four bytes begin at size - 4, because it does not
  // match the open e. Only the start of the message is compared.
  EXPECT_TRUE(bad.error().message.starts_with("XML at byte " + std::to_string(unclosed.size() - 4)))
      << bad.error().message;
}

TEST(Parse, LargeDocumentRoundTrips) {
  // Large enough for the tree to be built in huge pages.
  std::string data = "<r xmlns:x=\"u\">\n";
  size_t items = 0;
  // Adds items until the input reaches 10 MiB and counts them, so the expected number of children
  // follows from the data instead of being fixed.
  for (; data.size() < (10u << 20); ++items) {
    const std::string n = std::to_string(items);
    data += "  <x:e k=\"" + n + "\" t='a&amp;b'>text " + n + "<i/></x:e>\r\n";
  }
  data += "</r>";
  auto doc = ParseOrDie(data);
  ASSERT_TRUE(doc);
  const auto children = doc->Root->Children();
  ASSERT_EQ(children.size(), items);
  EXPECT_EQ(children.back()->Name().String(), "{u}e");
  EXPECT_EQ(children.back()->Attribute(Name{"", "t"}), "a&b");
  auto bytes = doc->Bytes();
  ASSERT_TRUE(bytes.has_value());
  // Compared inside EXPECT_TRUE so that a failure does not print two strings of 10 MB.
  EXPECT_TRUE(*bytes == data);
}

// Lists of hundreds of thousands of parts, wherever they sit, keep their
// order, their parents and the parts around them, and stay editable.
TEST(Parse, LongListsAnywhereInTheTree) {
  // items(2) gives "\n<e>0</e>\n<e>1</e>": every element has a text part before it, so a list of n
  // items has 2n parts.
  auto items = [](size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += "\n<e>" + std::to_string(i) + "</e>";
    return s;
  };
  const size_t n = 100'000;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"in the root", "<!--a-->\n<r>" + items(n) + "</r>\n"},
      {"in a child", "<r>\n<x:x xmlns:x=\"u\">" + items(n) + "</x:x>\n<t/></r>"},
      {"two in a row", "<r><a>" + items(n) + "</a><b>" + items(2 * n) + "</b><c/></r>"},
      {"nested", "<r><a>" + items(n) + "<b>" + items(n) + "</b></a>" + items(3) + "</r>"},
  };
  for (const auto& [name, data] : cases) {
    SCOPED_TRACE(name);
    auto doc = ParseOrDie(data);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->Text(), data);
    // Walks the whole tree with its own stack; the order of the visits does not matter, as each
    // node is checked by itself.
    std::vector<const Node*> todo = {doc->Root};
    while (!todo.empty()) {
      const Node* node = todo.back();
      todo.pop_back();
      for (const Node* child : node->Children()) {
        ASSERT_EQ(child->Parent, node);
        todo.push_back(child);
      }
      // Writing a node alone must give exactly its slice of the source, which checks its parts and
      // its Start and End at once. The offsets can be used on data directly because the input is
      // UTF-8 without a mark.
      EXPECT_EQ(node->XML(), std::string_view(data).substr(node->Start, node->End - node->Start));
    }
    // The list can still grow and be replaced.
    std::vector<Part> parts(doc->Root->Parts.begin(), doc->Root->Parts.end());
    // The current parts are first copied into a vector of the test's own, then extended and set as
    // a new list, so the list being replaced is not the one being read.
    parts.push_back(Part::Markup(PartKind::Text, "!", "!", *doc));
    doc->Root->SetParts(parts);
    // The new text comes last in the root, right before its closing tag. The second form is for
    // the first case, whose input has a line end after the root.
    EXPECT_TRUE(doc->Text().ends_with("!</r>") || doc->Text().ends_with("!</r>\n"));
  }
}

TEST(Parse, ManyAttributesAreCheckedForDuplicates) {
  std::string tag = "<r xmlns:x=\"u\"";
  for (int i = 0; i < 5000; ++i) tag += " a" + std::to_string(i) + "=\"1\"";
  // x:a17 is {u}a17 and does not clash with the plain a17, so it is accepted. The total is 5000
  // numbered attributes, the declaration of x and x:a17, which makes 5002.
  auto ok = Parse(tag + " x:a17=\"x\"/>");
  ASSERT_TRUE(ok.has_value()) << ok.error().message;
  EXPECT_EQ((*ok)->Root->Attributes.size(), 5002u);
  // The empty declaration of y is what is reported: the declarations of a tag are checked before
  // its other names, even when it has thousands of attributes.
  auto dup = Parse(tag + " xmlns:y=\"\" x:a7=\"1\"/>");
  ASSERT_FALSE(dup.has_value());
  EXPECT_EQ(dup.error().message, "invalid namespace declaration y");
}

// Parse then Bytes gives the input back exactly, whatever the spelling.
TEST(Parse, RoundTripsExactly) {
  // Takes 16-bit units, not characters, so U+1F600 passes through as its two surrogates. The
  // letter r, 0x0072, is written as 72 00 in little-endian order and as 00 72 in big-endian order.
  auto utf16 = [](std::u16string_view text, bool bigEndian, bool mark) {
    std::string out;
    if (mark) out += bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t u : text) {
      const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
      out += bigEndian ? hi : lo;
      out += bigEndian ? lo : hi;
    }
    return out;
  };
  const std::u16string wide =
      u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<r a='1'>\u00e9\U0001F600<!-- c --><![CDATA[<x>]]></r>\r\n";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"minimal", "<r/>"},
      {"mark", "\xEF\xBB\xBF<r/>"},
      {"declaration, standalone", "<?xml version='1.0' encoding='UTF-8' standalone=\"yes\" ?>\n<r/>\n\n"},
      {"everything",
       "<?xml version=\"1.0\"?>\n<!--a-->\n<?pi data?>\n<x:r xmlns:x=\"urn:p\" xmlns='urn:d'\n"
       "   x:a = \"1\"\tb='2'  >\n  <c>x &amp; &lt;y&gt; &#65;&#x42; &quot;</c>\n"
       "  <![CDATA[ <raw> & ]]>\n  <d/><e />  <f\n/><g></g ><h\t></h>\n"
       "  <!-- comment - with dashes -->\n  <?target some ? data?>\n</x:r  >\n<!--tail-->"},
      {"attribute references", "<r a=\"&#9;&#10;&#13;&lt;&amp;\" b='&apos;\"' c=\"'&quot;\"/>"},
      {"attribute with literal line ends", "<r a=\"x\r\ny\rz\n\tw\"/>"},
      {"CR LF everywhere", "<?xml version=\"1.0\"?>\r\n<r\r\na=\"1\"\r\n>\r\n<s>t\r\nu</s>\r\n</r>\r\n"},
      {"non-ASCII names", "<корень атрибут=\"значение\"><ñ/></корень>"},
      {"default namespace reset", "<r xmlns=\"u\"><s xmlns=\"\"/></r>"},
      {"windows-1251 with CR LF",
       "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<!-- \xCA\xEE\xEC\xEC\xE5\xED\xF2\xE0\xF0\xE8\xE9 -->"
       "\r\n<\xEA\xEE\xF0\xE5\xED\xFC \xE0=\"\xE1\">\r\n<![CDATA[\xE4\xE0\xED\xED\xFB\xE5]]>\r\n\x88 \xB9\r\n"
       "</\xEA\xEE\xF0\xE5\xED\xFC>\r\n"},
      {"cp1251 declared", "<?xml version=\"1.0\" encoding=\"cp1251\"?><r>\xC0\xDF\xE0\xFF</r>"},
      {"UTF-16LE with mark", utf16(wide, false, true)},
      {"UTF-16BE with mark", utf16(wide, true, true)},
      {"UTF-16LE without mark", utf16(wide, false, false)},
      {"UTF-16BE without mark", utf16(wide, true, false)},
      {"UTF-16LE mark, no declaration", utf16(u"<r>\u4e2d</r>", false, true)},
  };
  for (const auto& [name, data] : cases) {
    SCOPED_TRACE(name);
    auto doc = ParseOrDie(data);
    ASSERT_TRUE(doc);
    auto bytes = doc->Bytes();
    // Bytes encodes the text back into the encoding of the file and can fail, so its result is
    // checked before it is used.
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
    EXPECT_EQ(*bytes, data);
    // Text is the decoded form. For a document that has not been edited it must equal Source, also
    // where the file itself is in UTF-16 or a one-byte encoding.
    EXPECT_EQ(doc->Text(), doc->Source);
  }
}

}  // namespace
}  // namespace tarnel::xmltree

namespace tarnel::xmltree {
namespace {

// Parse copies, ParseOwned takes the bytes over and ParseBorrowed views
// them: all three must read the same document.
TEST(ParseOwned, SameDocumentAsParse) {
  // The two UTF-16 inputs contain NUL bytes and are given an explicit length of 10: two for the
  // mark and eight for the four characters of "<r/>".
  const std::vector<std::string> inputs = {"\xEF\xBB\xBF<r a=\"1\">x</r>\n",
                                           "<r/>",
                                           std::string("\xFE\xFF\0<\0r\0/\0>", 10),
                                           std::string("\xFF\xFE<\0r\0/\0>\0", 10),
                                           "<?xml version=\"1.0\" encoding=\"cp1251\"?><r>\xE0</r>",
                                           "<r>",
                                           "<?xml version=\"1.0\" encoding=\"latin1\"?><r/>",
                                           "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-16\"?><r/>"};
  for (const std::string& data : inputs) {
    SCOPED_TRACE(data);
    auto viewed = Parse(data);
    // Passing data by name makes a copy for the parameter, so the original remains intact for the
    // other calls and for the comparison below.
    auto owned = ParseOwned(data);
    auto borrowed = ParseBorrowed(data);
    // The three must agree on success before anything else is compared. Where they fail, the
    // messages must be the same and there is no document to look at.
    ASSERT_EQ(viewed.has_value(), owned.has_value());
    ASSERT_EQ(viewed.has_value(), borrowed.has_value());
    if (!viewed) {
      EXPECT_EQ(viewed.error().message, owned.error().message);
      EXPECT_EQ(viewed.error().message, borrowed.error().message);
      continue;
    }
    EXPECT_EQ((*viewed)->Source, (*owned)->Source);
    EXPECT_EQ((*viewed)->Source, (*borrowed)->Source);
    EXPECT_EQ((*owned)->Bytes().value(), data);
    EXPECT_EQ((*borrowed)->Bytes().value(), data);
  }
  // A borrowed UTF-8 document is a view of the caller's bytes.
  const std::string data = "\xEF\xBB\xBF<r/>";
  auto borrowed = ParseBorrowed(data);
  ASSERT_TRUE(borrowed.has_value());
  EXPECT_EQ((*borrowed)->Source.data(), data.data() + 3);
}

}  // namespace
}  // namespace tarnel::xmltree
