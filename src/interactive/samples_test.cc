// Sample elements of a group, as the rules step shows them.
#include <string>

#include <gtest/gtest.h>

#include "interactive/session.h"
#include "support/rules_builders.h"
#include "support/session_files.h"

namespace tarnel::interactive {
namespace {

using tarnel::testing::MakeRule;
using tarnel::testing::OneProfileDatabase;
using tarnel::testing::SessionFiles;

// A failed New is recorded with its message and comes back as null, so a caller has to stop at its
// own ASSERT_NE before it uses the session.
std::unique_ptr<Session> open(const SessionFiles& f) {
  auto s = Session::New(f.options);
  EXPECT_TRUE(s.has_value()) << s.error().message;
  return s ? std::move(*s) : nullptr;
}

TEST(Samples, AtMostFourPerSetAndTwentyFourInAll) {
  // Ten parts of ten items make 100 items on each side, well past both limits. Item ids start
  // again at 0 in every part, so an id alone does not tell the parts apart.
  std::string doc = "<list>";
  for (int p = 0; p < 10; ++p) {
    doc += "<part n='" + std::to_string(p) + "'>";
    for (int i = 0; i < 10; ++i) doc += "<item id='" + std::to_string(i) + "'/>";
    doc += "</part>";
  }
  doc += "</list>";
  SessionFiles f(
      doc, doc, doc,
      OneProfileDatabase("list", {MakeRule("{}item", "attribute", {"id"}), MakeRule("{}part", "attribute", {"n"})}));
  auto s = open(f);
  ASSERT_NE(s, nullptr);
  auto samples = s->Samples("/{}list/{}part/{}item");
  ASSERT_TRUE(samples.has_value()) << samples.error().message;
  // Six parts with four items each fill the 24, so the last four parts and the other two sides
  // give nothing.
  ASSERT_EQ(samples->size(), 24u);
  for (size_t k = 0; k < samples->size(); ++k) {
    const Sample& sample = (*samples)[k];
    EXPECT_EQ(sample.Side, base::Side::Base);
    // Groups and indexes count from 1. For k = 9 this expects group 3, index 2 and id 1: the
    // second item of the third part.
    EXPECT_EQ(sample.Group, static_cast<int>(k / 4 + 1));
    EXPECT_EQ(sample.Index, static_cast<int>(k % 4 + 1));
    EXPECT_EQ(sample.Attributes.at("{}id"), std::to_string(k % 4));
  }
}

TEST(Samples, ValuesOfAnElement) {
  std::string word;
  // The letter takes two bytes in UTF-8, so the expected 240 letters are 480 bytes: the cut counts
  // letters, and the ellipsis comes on top of them.
  for (int i = 0; i < 300; ++i) word += "ж";
  std::string cut;
  for (int i = 0; i < 240; ++i) cut += "ж";
  cut += "…";
  const std::string doc = "<x:list xmlns:x='urn:x'><x:item xmlns:y='urn:y' y:k='" + word +
                          "' plain='v'>own <x:a>first</x:a><x:b><x:c/></x:b>text<x:a>second</x:a></x:item>"
                          "<x:item plain='w'/></x:list>";
  SessionFiles f(doc, doc, doc, OneProfileDatabase("list", {MakeRule("{urn:x}item", "attribute", {"plain"})}, "urn:x"));
  auto s = open(f);
  ASSERT_NE(s, nullptr);
  auto samples = s->Samples("/{urn:x}list/{urn:x}item");
  ASSERT_TRUE(samples.has_value()) << samples.error().message;
  // Two items on each of three sides.
  ASSERT_EQ(samples->size(), 6u);
  const Sample& first = (*samples)[0];
  // The item's own namespace declaration counts as an attribute under {xmlns}, while the one for
  // x, made on the list, is absent here.
  EXPECT_EQ(first.Attributes,
            (std::map<std::string, std::string>{{"{xmlns}y", "urn:y"}, {"{urn:y}k", cut}, {"{}plain", "v"}}));
  // Of two children with the same name the later value stays, and x:b, which holds an element and
  // no text, has no entry.
  EXPECT_EQ(first.Elements, (std::map<std::string, std::string>{{"{urn:x}a", "second"}}));
  // The item's own two runs of text are joined; what its children hold stays out.
  EXPECT_EQ(first.Text, "own text");
  EXPECT_EQ(base::DumpJSON(ToJSON((*samples)[1])),
            "{\"Side\":\"base\",\"Group\":1,\"Index\":2,\"Attributes\":{\"{}plain\":\"w\"},\"Elements\":{},"
            "\"Text\":\"\"}");
  EXPECT_EQ((*samples)[2].Side, base::Side::Local);
}

TEST(Samples, AnUnknownGroup) {
  const char doc[] = "<list/>";
  SessionFiles f(doc, doc, doc, OneProfileDatabase("list", {}));
  auto s = open(f);
  ASSERT_NE(s, nullptr);
  // The path is well formed but no document has an item, which is an error and not an empty list.
  auto samples = s->Samples("/{}list/{}item");
  ASSERT_FALSE(samples.has_value());
  EXPECT_EQ(samples.error().message, "узел не найден");
}

// The session drops its trees for every merge and parses them again when
// asked: the samples must still come from the same elements.
TEST(Samples, TheSameAfterDecisions) {
  // Both sides change v of item 1 in different ways, which gives the conflict resolved below.
  SessionFiles f("<list><item id='1' v='a'/><item id='2' v='b'/></list>",
                 "<list><item id='1' v='l'/><item id='2' v='b'/></list>",
                 "<list><item id='1' v='r'/><item id='3' v='c'/></list>",
                 OneProfileDatabase("list", {MakeRule("{}item", "attribute", {"id"})}));
  auto s = open(f);
  ASSERT_NE(s, nullptr);
  auto before = s->Samples("/{}list/{}item");
  ASSERT_TRUE(before.has_value()) << before.error().message;
  auto [state, error] = s->Compare();
  ASSERT_FALSE(error) << error->message;
  ASSERT_FALSE(state.Conflicts.empty());
  // The second half of the pair is the error, so false means that the decision was accepted.
  ASSERT_FALSE(s->Resolve(NodeDecision{state.Conflicts[0].TargetID, "take-remote", ""}).second);
  auto after = s->Samples("/{}list/{}item");
  ASSERT_TRUE(after.has_value()) << after.error().message;
  // Sizes are compared first because the loop indexes both lists by the same i.
  ASSERT_EQ(after->size(), before->size());
  for (size_t i = 0; i < before->size(); i++) {
    EXPECT_EQ(ToJSON((*after)[i]), ToJSON((*before)[i])) << i;
  }
  EXPECT_EQ(after->size(), 6u);
}

}  // namespace
}  // namespace tarnel::interactive
