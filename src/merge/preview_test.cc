// The preview of a conflicting merge: conflicting places as in base.
#include <gtest/gtest.h>

#include "merge/test_util.h"

namespace tarnel::merge {
namespace {

// Filled by position in the test below. Five of the six fields are strings, so swapping two of
// them, such as local and remote, still compiles and only changes what is tested.
struct PreviewCase {
  std::string name;
  std::string base, local, remote;
  rules::Database db;
  // Expected conflicts as one string, each ending in a newline, so an extra, missing or reordered
  // conflict fails the case.
  std::string conflicts;
  std::string preview;
};

// Keys item by its id attribute. That is why item 2 added by both sides, with text l and r, counts
// as one element with two contents and conflicts.
rules::Database items() {
  return tarnel::testing::OneProfileDatabase("r", {tarnel::testing::MakeRule("item", "attribute", {"id"})});
}

// In the first case v goes from 0 to 1 in local and to 2 in remote, so the preview shows item 1
// whole as in base: v='0', and with the x child that local dropped. Outside that element both
// edits stay: local's x='l' on item 2 and remote's new item 3.
TEST(Preview, ConflictingPlacesShowBase) {
  const PreviewCase cases[] = {
      {"an attribute conflict shows the element as in base, the rest merged",
       "<r>\n <item id='1' v='0'>t<x/></item>\n <item id='2'/>\n</r>",
       "<r>\n <item id='1' v='1'>t</item>\n <item id='2' x='l'/>\n</r>",
       "<r>\n <item id='1' v='2'>t<x/></item>\n <item id='2'/>\n  <item id='3'/>\n</r>", items(),
       "/{}r/{}item: attribute changed differently: {}v\n",
       "<r>\n <item id='1' v='0'>t<x/></item>\n <item id='2' x='l'/>\n  <item id='3'/>\n</r>"},
      {"a conflicting local addition is left out", "<r>\n <item id='1'/>\n</r>",
       "<r>\n <item id='1'/>\n <item id='2'>l</item>\n</r>", "<r>\n <item id='1'/>\n <item id='2'>r</item>\n</r>",
       items(), "/{}r/{}item: different additions share an identity\n", "<r>\n <item id='1'/>\n \n</r>"},
      {"an element local deleted and remote edited is put back before its successor",
       "<r>\n <item id='1'/>\n <item id='2'/>\n <item id='3'/>\n</r>", "<r>\n <item id='1'/>\n <item id='3'/>\n</r>",
       "<r>\n <item id='1'/>\n <item id='2' e='1'/>\n <item id='3'/>\n</r>", items(),
       "/{}r/{}item: local deletion conflicts with remote edit\n",
       "<r>\n <item id='1'/>\n <item id='2'/><item id='3'/>\n</r>"},
      {"... or at the end when no successor is left", "<r>\n <item id='1'/>\n <item id='2'/>\n</r>",
       "<r>\n <item id='1'/>\n</r>", "<r>\n <item id='1'/>\n <item id='2' e='1'/>\n</r>", items(),
       "/{}r/{}item: local deletion conflicts with remote edit\n", "<r>\n <item id='1'/>\n<item id='2'/></r>"},
      {"a document-wide conflict shows the base root inside local's prolog",
       "<?xml version='1.0'?>\n<r><item id='1'/></r>\n",
       "<?xml version='1.0'?>\n<!--l-->\n<r><item id='1' l='1'/></r>\n",
       "<?xml version='1.0'?>\n<r><item id='1'/></r>\n", items(),
       "/{}r: different XML prolog/epilog; manual resolution required\n",
       "<?xml version='1.0'?>\n<!--l-->\n<r><item id='1'/></r>\n"},
      {"a move shows both places as in base", "<c><a><item id='7'/></a><b/></c>", "<c><a/><b><item id='7'/></b></c>",
       "<c><a><item id='7'/></a><b/></c>", tarnel::testing::EmptyDatabase(),
       "/{}c: Перемещение между родителями: {}item[id=\"7\"]\n", "<c><a><item id='7'/></a><b></b></c>"},
      {"a preview whose names change on reading falls back to the base document", "<r xmlns:x='urn:1'><a>1</a></r>",
       "<r xmlns:x='urn:2'><a>2</a></r>", "<r xmlns:x='urn:1'><a>3</a><x:x/></r>", items(),
       "/{}r/{}a: text, CDATA or mixed content changed differently\n", "<r xmlns:x='urn:1'><a>1</a></r>"},
  };
  for (const PreviewCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = MergeStructurally(c.base, c.local, c.remote, c.db, {});
    // Must be an ASSERT, since the lines below dereference r. A failure ends the whole test, so
    // later cases do not run.
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(testing::ConflictLines(r->Conflicts), c.conflicts);
    // Compared byte for byte, whitespace included: the left-out item 2 leaves its indentation
    // behind as a line with one space.
    EXPECT_EQ(r->PreviewData, c.preview);
    // Every case here conflicts, and a conflicting merge gives a preview but no merged data.
    EXPECT_TRUE(r->Data.empty());
  }
}

}  // namespace
}  // namespace tarnel::merge
