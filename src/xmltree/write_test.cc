/*
 * Parses small documents, edits nodes through their attribute and part setters, and compares the
 * exact text written back, so markup that an edit does not touch must keep its whitespace, quotes
 * and references. Opening() and XML() show one element and Text() the document, while Bytes() also
 * converts to the declared encoding and is where characters that encoding lacks are reported.
 * Several tests combine nodes or attributes of two documents, so they also pin down whose spelling
 * wins and which document must hold the text afterwards.
 */
#include <string>

#include <gtest/gtest.h>

#include "support/documents.h"
#include "xmltree/document.h"
#include "xmltree/parse.h"

namespace tarnel::xmltree {
namespace {

using testing::ParseOrDie;

// Passes one string for both text arguments of Markup, which suits the plain texts used here: none
// contains a character that would need escaping.
Part TextPart(Document& doc, std::string_view text) { return Part::Markup(PartKind::Text, text, text, doc); }

TEST(Write, OpeningAndElementText) {
  auto doc = ParseOrDie("<r><a  x = '1'\ty=\"&amp;\" >t<b/></a ></r>");
  ASSERT_TRUE(doc);
  const Node& a = *doc->Root->Children()[0];
  EXPECT_EQ(a.Opening(), "<a  x = '1'\ty=\"&amp;\" >");
  EXPECT_EQ(a.XML(), "<a  x = '1'\ty=\"&amp;\" >t<b/></a >");
  EXPECT_EQ(PartsXML(a.Parts), "t<b/>");
  // WriteXML appends to the string it is given, so the prefix must survive.
  std::string out = "prefix:";
  a.WriteXML(out);
  EXPECT_EQ(out, "prefix:<a  x = '1'\ty=\"&amp;\" >t<b/></a >");
}

// Only "/>" turns into ">", so whitespace before it stays: "<a x='1' />" becomes "<a x='1'
// >t</a>". The new closing tag repeats the name as written, prefix included, while an element that
// was already open keeps its own closing tag, such as "</a >".
TEST(Write, SetPartsOpensSelfClosingElements) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<a x='1'/>", "<a x='1'>t</a>"},
      {"<a x='1' />", "<a x='1' >t</a>"},
      {"<x:a xmlns:x=\"u\"\n/>", "<x:a xmlns:x=\"u\"\n>t</x:a>"},
      {"<a></a >", "<a>t</a >"},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    auto doc = ParseOrDie(in);
    ASSERT_TRUE(doc);
    // Taken before the edit: SetParts must leave both alone even though the element's text changes
    // length.
    const size_t start = doc->Root->Start, end = doc->Root->End;
    doc->Root->SetParts({TextPart(*doc, "t")});
    EXPECT_EQ(doc->Root->XML(), want);
    EXPECT_EQ(doc->Root->Start, start);
    EXPECT_EQ(doc->Root->End, end);
  }

  // An empty list changes neither form.
  auto closed = ParseOrDie("<a>x</a>");
  ASSERT_TRUE(closed);
  closed->Root->SetParts({});
  EXPECT_EQ(closed->Root->XML(), "<a></a>");
  auto empty = ParseOrDie("<a />");
  ASSERT_TRUE(empty);
  empty->Root->SetParts({});
  EXPECT_EQ(empty->Root->XML(), "<a />");
  EXPECT_TRUE(empty->Root->selfClosing);
}

// Setting a value keeps the target's own whitespace, "=" and quote, and removing an attribute
// takes the whitespace before it along. A name matches by namespace URI and local part, so {"u",
// "k"} finds x:k and leaves the plain k alone.
TEST(Write, ReplaceAttribute) {
  struct Case {
    std::string in;
    Name name;
    std::optional<std::string> value;  // nullopt removes
    std::string want;
  };
  // Escaping depends on the quote the target already uses: inside '...' an apostrophe becomes
  // &apos; and a double quote stays, inside "..." it is &quot; that is needed. CR, LF and tab
  // become references because a parser would otherwise read them back as spaces or a changed line
  // end.
  const std::vector<Case> cases = {
      {"<a k='a'/>", {"", "k"}, "it's <\"x\">", "<a k='it&apos;s &lt;\"x\">'/>"},
      {"<a k=\"a\"/>", {"", "k"}, "it's <\"x\">", "<a k=\"it's &lt;&quot;x&quot;>\"/>"},
      {"<a k=\"&#65;\"/>", {"", "k"}, "A", "<a k=\"A\"/>"},
      {"<a k = \"v\"/>", {"", "k"}, "a&b\r\n\tc", "<a k = \"a&amp;b&#13;&#10;&#9;c\"/>"},
      {"<a x=\"1\"  y=\"2\" z=\"3\">", {"", "y"}, std::nullopt, "<a x=\"1\" z=\"3\">"},
      {"<a x=\"1\"/>", {"", "k"}, "v", "<a x=\"1\" k=\"v\"/>"},
      {"<a x=\"1\"/>", {"", "k"}, std::nullopt, "<a x=\"1\"/>"},
      {"<a xmlns:x=\"u\" x:k=\"1\" k=\"2\"/>", {"u", "k"}, "3", "<a xmlns:x=\"u\" x:k=\"3\" k=\"2\"/>"},
      {"<a xmlns:x=\"u\" x:k=\"1\" k=\"2\"/>", {"", "k"}, std::nullopt, "<a xmlns:x=\"u\" x:k=\"1\"/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    // One case gives only an opening tag, which needs a closing tag to parse. The comparison below
    // looks at Opening(), so the addition does not show.
    const std::string in = c.in.ends_with("/>") ? c.in : c.in + "</a>";
    auto doc = ParseOrDie(in);
    ASSERT_TRUE(doc);
    if (c.value) {
      // The raw value is not the value: setting spells the value afresh.
      const Attribute incoming = doc->MakeAttribute(" ", c.name.Local, "=", '"', "v", c.name.URI, *c.value);
      doc->Root->ReplaceAttribute(c.name, &incoming);
      EXPECT_EQ(doc->Root->Attribute(c.name), *c.value);
    } else {
      // A null pointer asks for removal; if the attribute is absent, the element stays as it was.
      doc->Root->ReplaceAttribute(c.name, nullptr);
      EXPECT_EQ(doc->Root->Attribute(c.name), std::nullopt);
    }
    EXPECT_EQ(doc->Root->Opening(), c.want);
  }
}

// An attribute taken from another version of the element keeps the value a
// reader sees there: its "=", quote and raw value are taken as written;
// its place and the whitespace before it are the target's.
TEST(Write, AdoptAttributeTakesIncomingSpelling) {
  struct Case {
    std::string target;
    std::string source;  // the element the incoming attribute k comes from
    std::string want;
  };
  const std::vector<Case> cases = {
      {"<a k=\"x\"/>", "<a k='l1\nl2\tt\r\nl3'/>", "<a k='l1\nl2\tt\r\nl3'/>"},
      {"<a k=\"x\"/>", "<a k=\"&#9;&#10;&#000000065;&#x4E2D;&lt;\"/>", "<a k=\"&#9;&#10;&#000000065;&#x4E2D;&lt;\"/>"},
      {"<a k=\"x\"/>", "<a k='say \"hi\" &apos;&amp;&quot;'/>", "<a k='say \"hi\" &apos;&amp;&quot;'/>"},
      {"<a\n   k='x' j='1'/>", "<a   k = \"it's &quot;\"/>", "<a\n   k = \"it's &quot;\" j='1'/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    auto target = ParseOrDie(c.target);
    auto source = ParseOrDie(c.source);
    ASSERT_TRUE(target && source);
    const Attribute& incoming = source->Root->Attributes[0];
    // Unlike ReplaceAttribute, which respells the value for the target's quote, this copies the
    // raw spelling, so a literal line feed stays literal and "&#000000065;" keeps its zeros.
    target->Root->AdoptAttribute(incoming.Name(), &incoming);
    EXPECT_EQ(target->Root->Opening(), c.want);
    EXPECT_EQ(target->Root->Attribute(incoming.Name()), incoming.Value());
  }
}

// Many changes at once (set, removed, added, in the incoming spelling) give
// what adopting them one by one gives: the same spelling in the same order.
TEST(Write, AdoptAttributesAtOnceAsOneByOne) {
  // The remainder of i by 3 picks the change: 0 is in both elements and gets set, 1 is only in the
  // target and gets removed, 2 is only in the source and gets added. The values differ in quote,
  // letter and reference, so a mix of the two spellings would show.
  std::string target = "<a", source = "<a";
  for (int i = 0; i < 60; ++i) {
    const std::string n = std::to_string(i);
    if (i % 3 != 2) target += " k" + n + "='t" + n + "'";
    if (i % 3 != 1) source += " k" + n + "=\"s\'" + n + "&amp;\"";
  }
  target += "/>";
  source += "/>";
  auto once = ParseOrDie(target), oneByOne = ParseOrDie(target), from = ParseOrDie(source);
  ASSERT_TRUE(once && oneByOne && from);
  std::vector<Node::AttributeChange> changes;
  for (int i = 59; i >= 0; --i) {  // an order of its own: additions follow it
    const std::string local = "k" + std::to_string(i);
    // Stays null for names the source lacks, such as k1, which makes the change a removal.
    const Attribute* incoming = nullptr;
    for (const Attribute& a : from->Root->Attributes) {
      if (a.Name().Local == local) incoming = &a;
    }
    // The string local dies with each pass of the loop, so the name's text is kept in from, which
    // outlives both uses of changes.
    changes.emplace_back(Name{"", from->Keep(local)}, incoming);
  }
  once->Root->AdoptAttributes(changes);
  for (const auto& [name, incoming] : changes) oneByOne->Root->AdoptAttribute(name, incoming);
  EXPECT_EQ(once->Root->Opening(), oneByOne->Root->Opening());
  // Equality alone would also hold if both ways did nothing, so one attribute of each kind is
  // checked. k57 is the last one already in place; the additions follow in the order of changes,
  // k59 before k56.
  EXPECT_NE(once->Root->Opening().find(" k0=\"s'0&amp;\""), std::string::npos) << once->Root->Opening();
  EXPECT_EQ(once->Root->Opening().find(" k1="), std::string::npos);
  EXPECT_NE(once->Root->Opening().find(" k57=\"s'57&amp;\" k59=\"s'59&amp;\" k56="), std::string::npos);
}

// A reference to a character the file's code page lacks is kept; the same
// character written literally cannot be written and says so.
TEST(Write, AdoptAttributeInACodePage) {
  auto target = ParseOrDie("<?xml version=\"1.0\" encoding=\"windows-1251\"?><r k=\"\xE0\"/>");
  auto referenced = ParseOrDie("<r k=\"&#x4E2D;\"/>");
  auto literal = ParseOrDie("<r k=\"中\"/>");
  ASSERT_TRUE(target && referenced && literal);
  // The reference is plain ASCII in its raw form, so any character it names can be written in
  // windows-1251.
  target->Root->AdoptAttribute(Name{"", "k"}, &referenced->Root->Attributes[0]);
  auto bytes = target->Bytes();
  ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
  EXPECT_EQ(*bytes, "<?xml version=\"1.0\" encoding=\"windows-1251\"?><r k=\"&#x4E2D;\"/>");

  // Adopting succeeds even here; the character is refused only when Bytes() converts the text.
  target->Root->AdoptAttribute(Name{"", "k"}, &literal->Root->Attributes[0]);
  bytes = target->Bytes();
  ASSERT_FALSE(bytes.has_value());
  EXPECT_TRUE(bytes.error().message.starts_with("result cannot be represented in windows-1251: "))
      << bytes.error().message;
}

TEST(Write, EscapedValuesParseBackToThemselves) {
  const std::vector<std::string> values = {"line\nfeed\ttab", "cr\r\nlf\r", "<&>'\"", "", "plain"};
  for (const char quote : {'"', '\''}) {
    for (const std::string& value : values) {
      SCOPED_TRACE(value);
      const std::string data = std::string("<a k=") + quote + EscapeAttributeValue(value, quote) + quote + "/>";
      auto doc = ParseOrDie(data);
      ASSERT_TRUE(doc);
      EXPECT_EQ(doc->Root->Attribute(Name{"", "k"}), value);
    }
  }
  // The input is taken as a value, not as markup, so an ampersand is escaped even where it looks
  // like the start of a reference.
  EXPECT_EQ(EscapeAttributeValue("&amp;", '"'), "&amp;amp;");
}

TEST(Write, AddedAttributeOwnsItsText) {
  auto target = ParseOrDie("<a/>");
  ASSERT_TRUE(target);
  {
    auto other = ParseOrDie("<a xmlns:x=\"urn:p\" x:k = 'x&amp;y'/>");
    ASSERT_TRUE(other);
    // Index 1, because the namespace declaration xmlns:x comes first in Attributes.
    const Attribute incoming = other->Root->Attributes[1];
    target->Root->ReplaceAttribute(incoming.Name(), &incoming);
  }
  // The other document is gone; the copy must not point into it.
  EXPECT_EQ(target->Root->XML(), "<a x:k = 'x&amp;y'/>");
  // The name's URI came with the attribute, so the lookup works although the target's text has no
  // declaration for the prefix x.
  EXPECT_EQ(target->Root->Attribute(Name{"urn:p", "k"}), "x&y");
}

TEST(Write, MovedNodesAndNewNodes) {
  auto local = ParseOrDie("<r>\n  <a/>\n</r>");
  auto remote = ParseOrDie("<r><b k=\"1\">text</b></r>");
  ASSERT_TRUE(local && remote);
  Node* b = remote->Root->Children()[0];
  // A node made by hand needs its written name, its resolved name and its tag ending; openTail and
  // selfClosing must agree.
  Node* made = local->NewNode();
  made->SetName("new", Name{"", "new"});
  made->openTail = "/>";
  made->selfClosing = true;
  std::vector<Part> parts(local->Root->Parts.begin(), local->Root->Parts.end());
  // The last part is the line break before </r>. Inserting at end() - 1 both times puts b and then
  // made in front of it, in that order.
  parts.insert(parts.end() - 1, Part::Of(b));
  parts.insert(parts.end() - 1, Part::Of(made));
  local->Root->SetParts(parts);
  EXPECT_EQ(local->Text(), "<r>\n  <a/><b k=\"1\">text</b><new/>\n</r>");
  // SetParts also sets the parent of each node it takes in, even for one that came from another
  // document.
  EXPECT_EQ(b->Parent, local->Root);
  EXPECT_EQ(made->Parent, local->Root);
  made->SetParts({TextPart(*local, "x")});
  EXPECT_EQ(made->XML(), "<new>x</new>");
}

TEST(Document, KeptTextsStayIntact) {
  Document doc;
  std::vector<std::pair<std::string, std::string_view>> kept;
  // Sizes around the packing block sizes and the limit for whole texts.
  for (const size_t size : {0, 1, 5000, 4096, 4095, 10000, 16384, 16385, 100000, 3, 9000, 20000}) {
    // Each text gets its own letter, so one written over another would show.
    std::string text(size, static_cast<char>('a' + kept.size() % 26));
    kept.emplace_back(text, doc.Keep(text));
  }
  // Compared only after the last Keep, since a later call could have moved or overwritten an
  // earlier text.
  for (const auto& [want, view] : kept) EXPECT_EQ(view, want);
}

// The tree is linked by hand, one child per level. Writing it, and destroying the document
// afterwards, must not use a stack frame for each level.
TEST(Write, DeepTreesDoNotExhaustTheStack) {
  Document doc;
  Node* root = doc.NewNode();
  root->SetName("e", Name{"", "e"});
  root->openTail = ">";
  root->close = "</e>";
  Node* cur = root;
  const int depth = 300'000;
  for (int i = 1; i < depth; ++i) {
    Node* child = doc.NewNode();
    child->SetName("e", Name{"", "e"});
    child->openTail = ">";
    child->close = "</e>";
    child->Parent = cur;
    cur->Parts.push_back(Part::Of(child), *doc.Memory());
    cur = child;
  }
  // Each level adds "<e>" and "</e>", 3 + 4 = 7 bytes, so 300,000 levels give 2,100,000.
  EXPECT_EQ(root->XML().size(), static_cast<size_t>(depth) * 7);
}

TEST(Write, BytesReportsWhatTheEncodingCannotHold) {
  auto doc = ParseOrDie("<?xml version=\"1.0\" encoding=\"windows-1251\"?><r k=\"\xE0\"/>");
  ASSERT_TRUE(doc);
  // The raw value is empty, but ReplaceAttribute spells from the value, so the character goes into
  // the text literally.
  Attribute incoming = doc->MakeAttribute(" ", "k", "=", '"', "", "", "中");
  doc->Root->ReplaceAttribute(incoming.Name(), &incoming);
  auto bytes = doc->Bytes();
  ASSERT_FALSE(bytes.has_value());
  EXPECT_TRUE(bytes.error().message.starts_with("result cannot be represented in windows-1251: "))
      << bytes.error().message;

  // The same document can be written again once the offending value is replaced: windows-1251 has
  // this letter, as byte E6.
  incoming = doc->MakeAttribute(" ", "k", "=", '"', "", "", "ж");
  doc->Root->ReplaceAttribute(incoming.Name(), &incoming);
  bytes = doc->Bytes();
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, "<?xml version=\"1.0\" encoding=\"windows-1251\"?><r k=\"\xE6\"/>");

  auto utf8 = ParseOrDie("<r/>");
  ASSERT_TRUE(utf8);
  // Byte FF never occurs in UTF-8, so even a document that needs no conversion has its text
  // checked.
  utf8->Root->SetParts({TextPart(*utf8, "\xFF")});
  auto broken = utf8->Bytes();
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().message, "invalid UTF-8 source");
}

}  // namespace
}  // namespace tarnel::xmltree
