#include "xmltree/document.h"

#include <memory>
#include <string>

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

}  // namespace
}  // namespace tarnel::xmltree
