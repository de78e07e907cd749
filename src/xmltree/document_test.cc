#include "xmltree/document.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/documents.h"
#include "xmltree/parse.h"

namespace tarnel::xmltree {
namespace {

using testing::ParseOrDie;

Part ElementPart(Node* element) { return Part::Of(element); }

// Every node of the subtree, each checked to belong to doc and to hang from
// its parent.
void ExpectOwnedTree(const Node& node, const Document& doc) {
  EXPECT_EQ(node.owner(), &doc);
  for (const Node* child : node.Children()) {
    EXPECT_EQ(child->Parent, &node);
    ExpectOwnedTree(*child, doc);
  }
}

// The element carries every kind of view: prefixed names, a declaration, a
// value with a reference, text with a reference, CDATA with a CR LF, a
// comment, an instruction and a self-closing child.
constexpr std::string_view kSource =
    "<?xml version=\"1.0\"?>\n<r xmlns:x=\"urn:x\">\n"
    "  <x:a k=\"1\" x:v='a&amp;b' xmlns:y=\"urn:y\">t &lt; u<![CDATA[c\r\nd]]><!--n--><b/><?pi d?></x:a >\n</r>";
constexpr std::string_view kElement =
    "<x:a k=\"1\" x:v='a&amp;b' xmlns:y=\"urn:y\">t &lt; u<![CDATA[c\r\nd]]><!--n--><b/><?pi d?></x:a >";

TEST(Import, CopyBelongsWhollyToTheImportingDocument) {
  auto source = ParseOrDie(std::string(kSource));
  auto target = ParseOrDie("<t>\n</t>");
  ASSERT_TRUE(source && target);
  Node* copy = target->Import(*source->Root->Children()[0]);
  EXPECT_EQ(copy->Parent, nullptr);
  EXPECT_EQ(copy->XML(), kElement);
  ExpectOwnedTree(*copy, *target);

  // Edits of the copy and of its children keep their text in the target.
  const Attribute incoming = source->MakeAttribute(" ", "k", "=", '"', "2", "", "2");
  copy->ReplaceAttribute(incoming.Name(), &incoming);
  copy->ReplaceAttribute(Name{"urn:x", "v"}, nullptr);
  Node* b = copy->Children()[0];
  const std::string_view kept = target->Keep("kept");
  b->SetParts({Part::Markup(PartKind::Text, kept, kept, *target)});
  target->Root->SetParts({target->Root->Parts[0], ElementPart(copy)});
  EXPECT_EQ(copy->Parent, target->Root);
  EXPECT_EQ(source->Text(), kSource);

  source.reset();
  EXPECT_EQ(target->Text(),
            "<t>\n<x:a k=\"2\" xmlns:y=\"urn:y\">t &lt; u<![CDATA[c\r\nd]]><!--n--><b>kept</b><?pi d?></x:a ></t>");
  EXPECT_EQ(copy->Name().String(), "{urn:x}a");
  EXPECT_EQ(copy->Attributes[1].Name().String(), "{xmlns}y");
  EXPECT_EQ(copy->Attributes[1].Value(), "urn:y");
  EXPECT_EQ(copy->Parts[0].Text(), "t < u");
  EXPECT_EQ(copy->Parts[1].Text(), "c\nd");
  EXPECT_EQ(copy->Parts[2].Text(), "n");
}

TEST(Import, EditsOfTheSourceDoNotReachTheCopy) {
  auto source = ParseOrDie(std::string(kSource));
  Document target;
  ASSERT_TRUE(source);
  Node* a = source->Root->Children()[0];
  Node* copy = target.Import(*a);
  a->SetParts({});
  a->ReplaceAttribute(Name{"", "k"}, nullptr);
  EXPECT_EQ(copy->XML(), kElement);
}

TEST(Import, NodesMadeByHandAndDeepTrees) {
  Document doc;
  Node* root = doc.NewNode();
  root->SetName("e", Name{"", "e"});
  root->openTail = "/>";
  root->selfClosing = true;
  Node* cur = root;
  const int depth = 100'000;
  for (int i = 1; i < depth; ++i) {
    Node* child = doc.NewNode();
    child->SetName("e", Name{"", "e"});
    child->openTail = "/>";
    child->selfClosing = true;
    cur->SetParts({ElementPart(child)});
    EXPECT_EQ(child->Parent, cur);
    cur = child;
  }
  auto other = std::make_unique<Document>();
  Node* copy = other->Import(*root);
  EXPECT_EQ(copy->XML(), root->XML());
  EXPECT_EQ(copy->Start, 0u);
  EXPECT_EQ(copy->End, 0u);
}

// A part tells its text as trims of its raw text where it can, and keeps a
// record of both views where it cannot; either way it gives back the very
// views it was made of.
TEST(Part, GivesBackTheViewsItWasMadeOf) {
  Document doc;
  const std::string_view comment = "<!--note-->";
  const std::string_view reference = "a &amp; b";
  const std::string_view resolved = doc.Keep("a & b");
  const std::string_view longRaw = doc.Keep(std::string(300, 'x') + "tail");
  struct Case {
    const char* what;
    PartKind kind;
    std::string_view raw, text;
  } cases[] = {
      {"text equal to its raw text", PartKind::Text, reference, reference},
      {"a comment's content", PartKind::Comment, comment, comment.substr(4, comment.size() - 7)},
      {"resolved text", PartKind::Text, reference, resolved},
      {"text further in than a trim reaches", PartKind::Text, longRaw, longRaw.substr(300)},
      {"an instruction without text", PartKind::Instruction, "<?pi d?>", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Part p = Part::Markup(c.kind, c.raw, c.text, doc);
    EXPECT_EQ(p.Kind, c.kind);
    EXPECT_EQ(p.Raw().data(), c.raw.data());
    EXPECT_EQ(p.Raw(), c.raw);
    EXPECT_EQ(p.Text(), c.text);
    EXPECT_EQ(p.Element(), nullptr);
  }
  Node* n = doc.NewNode();
  const Part element = Part::Of(n);
  EXPECT_EQ(element.Element(), n);
  EXPECT_TRUE(element.Raw().empty() && element.Text().empty());
}

// Elements of one document that are named alike share one name record; a
// name set from another document's texts is the node's own, and outlives
// that document.
TEST(Names, SharedWithinADocumentOwnedAcrossDocuments) {
  auto doc = ParseOrDie("<r xmlns:p='urn:p'><p:a/><p:a/><a/></r>");
  ASSERT_TRUE(doc);
  const std::vector<Node*> kids = doc->Root->Children();
  EXPECT_EQ(&kids[0]->Name(), &kids[1]->Name());
  EXPECT_NE(kids[0]->Name(), kids[2]->Name());
  EXPECT_EQ(kids[0]->Name().String(), "{urn:p}a");

  Document target;
  Node* renamed = target.NewNode();
  {
    auto other = ParseOrDie("<q:b xmlns:q='urn:q'/>");
    ASSERT_TRUE(other);
    renamed->SetName(other->Root->LexicalName(), other->Root->Name());
    // The expanded name need not be the lexical name's own.
    kids[2]->SetName("a", other->Root->Name());
  }
  EXPECT_EQ(renamed->owner(), &target);
  EXPECT_EQ(renamed->LexicalName(), "q:b");
  EXPECT_EQ(renamed->Name().String(), "{urn:q}b");
  EXPECT_EQ(kids[2]->LexicalName(), "a");
  EXPECT_EQ(kids[2]->Name().String(), "{urn:q}b");
  EXPECT_EQ(kids[2]->owner(), doc.get());
}

}  // namespace
}  // namespace tarnel::xmltree
