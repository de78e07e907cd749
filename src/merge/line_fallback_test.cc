// The line fallback: which conflicting places merge by lines, and which
// line results are refused so that the structural conflicts stand.
#include "merge/line_fallback.h"

#include <gtest/gtest.h>

#include "merge/test_util.h"

namespace tarnel::merge {
namespace {

using testing::ConflictLines;

rules::Database noRules() { return tarnel::testing::OneProfileDatabase("r", {}); }

rules::Database items() {
  return tarnel::testing::OneProfileDatabase("r", {tarnel::testing::MakeRule("item", "attribute", {"id"})});
}

Result merged(std::string_view b, std::string_view l, std::string_view r, const rules::Database& db, bool fallback) {
  Options options;
  options.FallbackLines = fallback;
  auto result = MergeWithPendingConflicts(b, l, r, db, {}, options);
  EXPECT_TRUE(result.has_value()) << result.error().message;
  return result.has_value() ? *result : Result{};
}

// Text of several lines inside two items, changed by both sides on
// different lines: a structural conflict on each item that lines resolve.
// Remote also changes item 2 alone, which must still arrive.
std::string catalog(std::string_view a1, std::string_view c1, std::string_view two, std::string_view a3,
                    std::string_view c3, std::string_view eol = "\n") {
  std::string out;
  for (std::string_view line :
       {std::string_view("<r>"), std::string_view("  <item id=\"1\">"), a1, std::string_view("b"), c1,
        std::string_view("  </item>"), two, std::string_view("  <item id=\"3\">"), a3, std::string_view("b"), c3,
        std::string_view("  </item>"), std::string_view("</r>")}) {
    out.append(line).append(eol);
  }
  return out;
}

const std::string kTwo = "  <item id=\"2\">two</item>";
const std::string kTwoRemote = "  <item id=\"2\">TWO</item>";

TEST(LineFallback, ConflictsInsideElementsMergeByLinesWithRemoteChangesElsewhere) {
  for (std::string_view eol : {"\n", "\r\n"}) {
    SCOPED_TRACE(eol.size() == 1 ? "LF" : "CR LF");
    const std::string base = catalog("a", "c", kTwo, "a", "c", eol);
    const std::string local = catalog("A", "c", kTwo, "a", "C", eol);
    const std::string remote = catalog("a", "C", kTwoRemote, "A", "c", eol);
    ASSERT_EQ(ConflictLines(merged(base, local, remote, items(), false).Conflicts),
              "/{}r/{}item: text, CDATA or mixed content changed differently\n"
              "/{}r/{}item: text, CDATA or mixed content changed differently\n");

    const Result r = merged(base, local, remote, items(), true);
    EXPECT_TRUE(r.Conflicts.empty()) << ConflictLines(r.Conflicts);
    EXPECT_EQ(r.Data, catalog("A", "C", kTwoRemote, "A", "C", eol));
    EXPECT_EQ(r.MergedByLines, (std::vector<std::string>{"/{}r/{}item", "/{}r/{}item"}));
    EXPECT_TRUE(r.PreviewData.empty());
  }
}

// Whatever the fallback refuses leaves the result exactly as without it.
void expectStructuralResult(std::string_view b, std::string_view l, std::string_view r, const rules::Database& db) {
  const Result without = merged(b, l, r, db, false);
  const Result with = merged(b, l, r, db, true);
  ASSERT_FALSE(without.Conflicts.empty());
  EXPECT_EQ(ConflictLines(with.Conflicts), ConflictLines(without.Conflicts));
  EXPECT_EQ(with.PreviewData, without.PreviewData);
  EXPECT_EQ(with.NeedsRules, without.NeedsRules);
  EXPECT_TRUE(with.Data.empty());
  EXPECT_TRUE(with.MergedByLines.empty());
}

TEST(LineFallback, RefusedLineResultsLeaveTheConflicts) {
  struct Case {
    std::string name, base, local, remote;
  };
  // Tags that each side opens and closes on lines of its own: the lines
  // merge, the elements cross.
  const std::string crossing[3] = {"<r>\n<item id=\"1\">\n<a/>\np\np\n<c/>\np\np\n<d/>\np\np\n<e/>\n</item>\n</r>\n",
                                   "<r>\n<item id=\"1\">\n<a>\np\np\n<c/>\np\np\n</a>\np\np\n<e/>\n</item>\n</r>\n",
                                   "<r>\n<item id=\"1\">\n<a/>\np\np\n<c>\np\np\n<d/>\np\np\n</c>\n</item>\n</r>\n"};
  const Case cases[] = {
      {"the same line changed differently", catalog("a", "c", kTwo, "a", "c"), catalog("A", "c", kTwo, "a", "c"),
       catalog("a2", "c", kTwo, "a", "c")},
      {"elements that cross", crossing[0], crossing[1], crossing[2]},
      // Both add item 3 at different lines: the lines merge, the key repeats.
      {"a key that the lines would repeat", "<r>\n<item id=\"1\"/>\n<x/>\n<y/>\n<item id=\"2\"/>\n</r>\n",
       "<r>\n<item id=\"1\"/>\n<item id=\"3\">l</item>\n<x/>\n<y/>\n<item id=\"2\"/>\n</r>\n",
       "<r>\n<item id=\"1\"/>\n<x/>\n<y/>\n<item id=\"2\"/>\n<item id=\"3\">r</item>\n</r>\n"},
      // The file ends its lines with CR LF; remote's change brings LF.
      {"line ends that would mix", "<r>\r\n<item id=\"1\">\r\na\r\nb\r\nc\r\n</item>\r\n</r>\r\n",
       "<r>\r\n<item id=\"1\">\r\nA\r\nb\r\nc\r\n</item>\r\n</r>\r\n",
       "<r>\r\n<item id=\"1\">\r\na\r\nb\r\nC\n</item>\r\n</r>\r\n"},
      // The same with the sides swapped: local's own mixed lines do not
      // make the mixing acceptable.
      {"line ends that would mix, brought by local", "<r>\r\n<item id=\"1\">\r\na\r\nb\r\nc\r\n</item>\r\n</r>\r\n",
       "<r>\r\n<item id=\"1\">\r\na\r\nb\r\nC\n</item>\r\n</r>\r\n",
       "<r>\r\n<item id=\"1\">\r\nA\r\nb\r\nc\r\n</item>\r\n</r>\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectStructuralResult(c.base, c.local, c.remote, items());
  }
}

// A file whose lines already end both ways in base may keep doing so, from
// whichever side the lines come.
TEST(LineFallback, LineEndsMixedInBaseAlready) {
  const std::string base = "<r>\r\n<item id=\"1\">\r\na\nb\r\nc\r\n</item>\r\n</r>\r\n";
  const std::string local = "<r>\r\n<item id=\"1\">\r\nA\nb\r\nc\r\n</item>\r\n</r>\r\n";
  const std::string remote = "<r>\r\n<item id=\"1\">\r\na\nb\r\nC\n</item>\r\n</r>\r\n";
  const std::string want = "<r>\r\n<item id=\"1\">\r\nA\nb\r\nC\n</item>\r\n</r>\r\n";
  for (bool swapped : {false, true}) {
    SCOPED_TRACE(swapped ? "remote's mixed lines as local" : "remote's mixed lines as remote");
    const Result r = merged(base, swapped ? remote : local, swapped ? local : remote, items(), true);
    EXPECT_EQ(ConflictLines(r.Conflicts), "");
    EXPECT_EQ(r.Data, want);
  }
}

TEST(LineFallback, DocumentWithoutInferableRuleMergesWholeByLines) {
  // Twin entries leave no key to infer: the structural merge cannot run.
  const std::string base = "<r>\n<e>x</e>\n<e>x</e>\n<k/>\n<m>1</m>\n<n/>\n<o>1</o>\n</r>\n";
  const std::string local = "<r>\n<e>x</e>\n<e>x</e>\n<k/>\n<m>2</m>\n<n/>\n<o>1</o>\n</r>\n";
  const std::string remote = "<?xml version=\"1.0\"?>\n<r>\n<e>x</e>\n<e>x</e>\n<k/>\n<m>1</m>\n<n/>\n<o>3</o>\n</r>\n";
  ASSERT_TRUE(merged(base, local, remote, noRules(), false).NeedsRules);

  const Result r = merged(base, local, remote, noRules(), true);
  EXPECT_TRUE(r.Conflicts.empty()) << ConflictLines(r.Conflicts);
  EXPECT_FALSE(r.NeedsRules);
  EXPECT_EQ(r.Data, "<?xml version=\"1.0\"?>\n<r>\n<e>x</e>\n<e>x</e>\n<k/>\n<m>2</m>\n<n/>\n<o>3</o>\n</r>\n");
  EXPECT_EQ(r.MergedByLines, std::vector<std::string>{"/"});

  // The same documents with a conflict on one line keep needing rules.
  expectStructuralResult(base, local, "<r>\n<e>x</e>\n<e>x</e>\n<k/>\n<m>3</m>\n<n/>\n<o>1</o>\n</r>\n", noRules());
}

TEST(LineFallback, ConflictsOnTheRootsChildListMergeOnlyTheRunsThatChanged) {
  // Each side swaps two items at its own end of the list: the child order
  // conflicts on the root, but only two runs of items changed, between
  // items that all three versions share unchanged.
  auto list = [](std::initializer_list<std::string_view> ids) {
    std::string out = "<r>\n";
    for (std::string_view id : ids) out.append("  <item id=\"").append(id).append("\"/>\n");
    return out + "</r>\n";
  };
  const std::string base = list({"1", "2", "3", "4", "5", "6"});
  const std::string local = list({"2", "1", "3", "4", "5", "6"});
  const std::string remote = list({"1", "2", "3", "4", "6", "5"});
  ASSERT_EQ(ConflictLines(merged(base, local, remote, items(), false).Conflicts), "/{}r: incompatible child order\n");

  const Result r = merged(base, local, remote, items(), true);
  EXPECT_TRUE(r.Conflicts.empty()) << ConflictLines(r.Conflicts);
  EXPECT_EQ(r.Data, list({"2", "1", "3", "4", "6", "5"}));
  EXPECT_EQ(r.MergedByLines, (std::vector<std::string>{"/{}r", "/{}r"}));

  // When the runs do not settle the conflict, the whole document is tried,
  // as before: here a root attribute both sides changed on its own line.
  auto rooted = [](std::string_view a, std::string_view b, std::string_view items) {
    return std::string("<r\n  a=\"").append(a).append("\"\n  b=\"").append(b).append("\">\n").append(items);
  };
  const std::string tail = "  <item id=\"1\"/>\n  <item id=\"2\"/>\n  <item id=\"3\"/>\n</r>\n";
  const std::string moved = "  <item id=\"2\"/>\n  <item id=\"1\"/>\n  <item id=\"3\"/>\n</r>\n";
  const Result whole = merged(rooted("0", "0", tail), rooted("1", "0", moved), rooted("0", "1", tail), items(), true);
  EXPECT_TRUE(whole.Conflicts.empty()) << ConflictLines(whole.Conflicts);
  EXPECT_EQ(whole.Data, rooted("1", "1", moved));
}

TEST(LineFallback, KeepsTheLocalEncodingAndMark) {
  // UTF-16 with a byte-order mark: the lines merge in the decoded text and
  // the result is written back as local was.
  auto utf16 = [](std::string_view ascii) {
    std::string out = "\xFF\xFE";
    for (char ch : ascii) out.append({ch, '\0'});
    return out;
  };
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n";
  const std::string base = decl + catalog("a", "c", kTwo, "a", "c");
  const Result r = merged(utf16(base), utf16(decl + catalog("A", "c", kTwo, "a", "c")),
                          utf16(decl + catalog("a", "C", kTwo, "a", "c")), items(), true);
  EXPECT_TRUE(r.Conflicts.empty()) << ConflictLines(r.Conflicts);
  EXPECT_EQ(r.Data, utf16(decl + catalog("A", "C", kTwo, "a", "c")));
}

}  // namespace
}  // namespace tarnel::merge
