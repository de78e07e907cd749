#include "merge/reads_back.h"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "base/files.h"
#include "merge/engine.h"
#include "merge/reads_back_oracle.h"
#include "xmltree/parse.h"

namespace tarnel::merge {
namespace {

namespace fs = std::filesystem;
using testing::ElementsOf;

// One placement: element `at` (document order) of into gets, as its
// content, the content of element `of` of from, or, with asChild, element
// `of` itself as a last child.
struct Placement {
  std::string name;
  std::string into, from;
  size_t at = 0, of = 0;
  bool asChild = false;
  bool readsBack = false;     // what ReadsBack must say
  std::string readBack = "";  // the old check: "same", "changed" or "error"
};

std::string oldCheck(const xmltree::Document& d) {
  auto bytes = d.Bytes();
  if (!bytes) return "error";
  auto same = sameExpandedNamesAs(*d.Root, *bytes);
  if (!same) return "error";
  return *same ? "same" : "changed";
}

TEST(ReadsBackTest, PlacedElements) {
  const std::vector<Placement> cases = {
      {"an untouched document", "<r><a x='1'/>t</r>", "<r/>", 0, 0, false, true, "same"},
      {"a remote element whose prefix means the same here", "<r xmlns:p='u'><a/></r>",
       "<r xmlns:p='u'><b><p:c p:k='1'/></b></r>", 1, 1, true, true, "same"},
      {"a prefix bound to another namespace here", "<r xmlns:p='v'><a/></r>", "<r xmlns:p='u'><b><p:c/></b></r>", 1, 1,
       true, false, "changed"},
      {"a default namespace that differs here", "<r xmlns='v'><a/></r>", "<r xmlns='u'><b><c/></b></r>", 1, 1, true,
       false, "changed"},
      {"an unbound prefix", "<r><a/></r>", "<r xmlns:p='u'><p:c/></r>", 1, 1, true, false, "error"},
      {"a prefix declared on the placed element itself", "<r><a/></r>", "<r><p:c xmlns:p='u'><p:d/></p:c></r>", 1, 1,
       true, true, "same"},
      {"attributes that become duplicates", "<r xmlns:p='u' xmlns:q='u'><a/></r>",
       "<r xmlns:p='u' xmlns:q='v'><c p:k='1' q:k='2'/></r>", 1, 1, true, false, "error"},
  };
  for (const Placement& c : cases) {
    SCOPED_TRACE(c.name);
    auto l = xmltree::Parse(c.into), r = xmltree::Parse(c.from);
    ASSERT_TRUE(l && r);
    if (c.name != "an untouched document") {
      xmltree::Node* target = ElementsOf(*(*l)->Root)[c.at];
      xmltree::Node* source = ElementsOf(*(*r)->Root)[c.of];
      std::vector<xmltree::Part> parts(target->Parts.begin(), target->Parts.end());
      if (c.asChild) {
        parts.push_back(xmltree::Part::Of(source));
      } else {
        parts = std::vector<xmltree::Part>(source->Parts.begin(), source->Parts.end());
      }
      target->SetParts(parts);
    }
    EXPECT_EQ(ReadsBack(**l, {r->get()}), c.readsBack);
    EXPECT_EQ(oldCheck(**l), c.readBack);
  }
}

// Two text runs placed side by side that spell "]]>" only together: the
// tree cannot show that the text reads back, and indeed it does not.
TEST(ReadsBackTest, TextRunsMeetingAtTheBorder) {
  auto l = xmltree::Parse("<r><a>x]]</a></r>"), r = xmltree::Parse("<r><b>>y</b></r>");
  ASSERT_TRUE(l && r);
  xmltree::Node* a = ElementsOf(*(*l)->Root)[1];
  const xmltree::Node* b = ElementsOf(*(*r)->Root)[1];
  std::vector<xmltree::Part> parts(a->Parts.begin(), a->Parts.end());
  parts.push_back(b->Parts.front());
  a->SetParts(parts);
  EXPECT_FALSE(ReadsBack(**l, {r->get()}));
  EXPECT_EQ(oldCheck(**l), "error");
}

// Text that neither input holds (a line merge's, an edit's) is not
// vouched for: the text is read back instead.
TEST(ReadsBackTest, TextFromElsewhere) {
  auto l = xmltree::Parse("<r><a>x</a></r>"), r = xmltree::Parse("<r/>");
  ASSERT_TRUE(l && r);
  xmltree::Node* a = ElementsOf(*(*l)->Root)[1];
  const std::string_view raw = (*l)->Keep("y &amp; z");
  a->SetParts({xmltree::Part::Markup(xmltree::PartKind::Text, raw, a->Parts.front().Text(), **l)});
  EXPECT_FALSE(ReadsBack(**l, {r->get()}));
  EXPECT_EQ(oldCheck(**l), "same");
}

// A declaration taken from an input read in another encoding would make
// a reader decode the result differently.
TEST(ReadsBackTest, DeclarationOfAnotherEncoding) {
  auto l = xmltree::Parse("<?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>");
  auto r = xmltree::Parse("<?xml version=\"1.0\" encoding=\"windows-1251\"?><r/>");
  ASSERT_TRUE(l && r);
  EXPECT_TRUE(ReadsBack(**l, {r->get()}));
  (*l)->Parts.front() = (*r)->Parts.front();
  EXPECT_FALSE(ReadsBack(**l, {r->get()}));
}

std::string read(const fs::path& p) { return base::ReadFile(p.string()).value_or(""); }

// Every pair of versions of every merge case, with elements of one placed
// into the other, and of the third version besides: ReadsBack passes only
// trees that read back, and it does pass the untouched documents.
TEST(ReadsBackTest, OracleOnMergeCases) {
  int passed = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(TARNEL_SOURCE_DIR) / "tests/merge/cases")) {
    if (!entry.is_directory()) continue;
    SCOPED_TRACE(entry.path().filename().string());
    const std::string b = read(entry.path() / "base.xml"), l = read(entry.path() / "local.xml"),
                      r = read(entry.path() / "remote.xml");
    for (const auto& [into, from, also] : {std::tuple{&l, &r, &b}, {&r, &l, &b}, {&b, &r, &l}}) {
      passed += testing::ExpectReadsBackOnlyWhenTrue(*into, *from, 12);
      passed += testing::ExpectReadsBackOnlyWhenTrue(*into, *from, 12, *also);
      auto doc = xmltree::Parse(*into);
      if (doc) {
        EXPECT_TRUE(ReadsBack(**doc, {doc->get()}));
      }
    }
  }
  EXPECT_GT(passed, 0);
}

}  // namespace
}  // namespace tarnel::merge
