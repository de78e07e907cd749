// The conflict-marker writer: where its blocks go, what each section holds,
// and that taking every local or every remote section gives a document.
#include "merge/conflict_markers.h"

#include <gtest/gtest.h>

#include "merge/line_merge.h"
#include "merge/test_util.h"

namespace tarnel::merge {
namespace {

// Elements named item are matched by their id attribute, so an edit to item 1 on one side is
// compared with item 1 on the other. The last test swaps in an empty database to take this
// matching away.
rules::Database items() {
  return tarnel::testing::OneProfileDatabase("r", {tarnel::testing::MakeRule("item", "attribute", {"id"})});
}

// resolved: text with every block replaced by its local (or remote) section.
std::string resolved(std::string_view text, bool local, size_t size = 7) {
  // Markers are recognised as runs of size characters, so the caller must pass the size the merge
  // wrote with. With the wrong size, such as 7 for a text marked with 3, no block is found and the
  // marker lines stay in the result.
  const std::string open(size, '<'), base(size, '|'), middle(size, '='), close(size, '>');
  std::string out;
  enum { Outside, Local, Base, Remote } at = Outside;
  while (!text.empty()) {
    // The line keeps its newline. A last line without one is taken whole: for "ab", find gives
    // npos, the minimum with 1 is 1, and end is 2. The loop condition keeps size() above zero, so
    // the subtraction cannot wrap.
    const size_t end = std::min(text.find('\n'), text.size() - 1) + 1;
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end);
    // An opening marker counts in any state, while the other three count only inside a block, so a
    // line of equals signs in ordinary text is copied through. Matching by prefix lets labels and
    // carriage returns follow the marker.
    if (line.starts_with(open)) {
      at = Local;
    } else if (at != Outside && line.starts_with(base)) {
      // The copying condition below has no case for this state, so base's lines are dropped
      // whichever side is asked for.
      at = Base;
    } else if (at != Outside && line.starts_with(middle)) {
      at = Remote;
    } else if (at != Outside && line.starts_with(close)) {
      at = Outside;
    } else if (at == Outside || (at == Local && local) || (at == Remote && !local)) {
      // Lines are copied with their own ends, so a document with CRLF line ends keeps them after
      // its blocks are resolved.
      out += line;
    }
  }
  return out;
}

// Sets the style alone; size and labels keep their defaults, which the expected texts show as
// seven characters and the names local, base and remote.
Options withMarkers(ConflictStyle style) {
  Options options;
  options.ConflictMarkers = Markers{.Style = style};
  return options;
}

// Rows of the table below fill this by position, so the order of the members matters and a new one
// belongs at the end with a default, as relaxed is.
struct MarkerCase {
  std::string name;
  std::string base, local, remote;
  ConflictStyle style = ConflictStyle::Merge;
  std::string marked;  // expected; "" for git's line merge of the whole document
  // Copied to Options.Relaxed; the row about comments beside a child is the one that sets it.
  bool relaxed = false;
};

// Three items; each case edits them.
const std::string kBase =
    "<r>\n"
    "  <item id=\"1\">one</item>\n"
    "  <item id=\"2\" kind=\"a\">\n"
    "    <part>x</part>\n"
    "    <part-b>y</part-b>\n"
    "  </item>\n"
    "  <item id=\"3\"/>\n"
    "</r>\n";

// Applies the edits in order, each to the first match in the text as the earlier edits left it.
// The default argument copies kBase, so the shared text is never changed. For instance, {">one<",
// ">uno<"} turns the first item's text into uno and leaves the rest alone.
std::string edited(std::initializer_list<std::pair<std::string_view, std::string_view>> edits,
                   std::string text = kBase) {
  for (auto [from, to] : edits) {
    const size_t at = text.find(from);
    // A pattern that no longer occurs in the text fails the test and names itself, rather than
    // leaving a side silently unedited. It is an EXPECT because ASSERT macros need a function that
    // returns void.
    EXPECT_NE(at, std::string::npos) << from;
    // Without this check, replace would throw std::out_of_range for a position of npos.
    if (at != std::string::npos) text.replace(at, from.size(), to);
  }
  return text;
}

// Each row is merged under the item rule, its marked text is compared in full with the expected
// one, and then both choices are resolved and parsed, which also covers the rows that fall back to
// the line merge.
TEST(ConflictMarkers, BlocksSitOnTheConflictingElementsAndResolveToDocuments) {
  // Rows two and three make the same edits and differ in style. Under Diff3, base's section shows
  // y where both sides have Y, so the block runs down to the part-b line. Under Merge, base is not
  // shown, the sides differ in the kind line alone, and the block shrinks to that line.
  const std::vector<MarkerCase> cases = {
      {"a text changed on both sides is a block of that element, remote's other change merged", kBase,
       edited({{">one<", ">uno<"}}), edited({{">one<", ">eins<"}, {"<item id=\"3\"/>", "<item id=\"3\" n=\"1\"/>"}}),
       ConflictStyle::Merge,
       "<r>\n"
       "<<<<<<< local\n"
       "  <item id=\"1\">uno</item>\n"
       "=======\n"
       "  <item id=\"1\">eins</item>\n"
       ">>>>>>> remote\n"
       "  <item id=\"2\" kind=\"a\">\n"
       "    <part>x</part>\n"
       "    <part-b>y</part-b>\n"
       "  </item>\n"
       "  <item id=\"3\" n=\"1\"/>\n"
       "</r>\n"},
      {"diff3 adds base's lines; lines all three share stay outside the block", kBase,
       edited({{"kind=\"a\"", "kind=\"b\""}, {">y<", ">Y<"}}), edited({{"kind=\"a\"", "kind=\"c\""}}),
       ConflictStyle::Diff3,
       "<r>\n"
       "  <item id=\"1\">one</item>\n"
       "<<<<<<< local\n"
       "  <item id=\"2\" kind=\"b\">\n"
       "    <part>x</part>\n"
       "    <part-b>Y</part-b>\n"
       "||||||| base\n"
       "  <item id=\"2\" kind=\"a\">\n"
       "    <part>x</part>\n"
       "    <part-b>y</part-b>\n"
       "=======\n"
       "  <item id=\"2\" kind=\"c\">\n"
       "    <part>x</part>\n"
       "    <part-b>Y</part-b>\n"
       ">>>>>>> remote\n"
       "  </item>\n"
       "  <item id=\"3\"/>\n"
       "</r>\n"},
      {"the merge style leaves the lines both sides share outside; local's clean change is in both", kBase,
       edited({{"kind=\"a\"", "kind=\"b\""}, {">y<", ">Y<"}}), edited({{"kind=\"a\"", "kind=\"c\""}}),
       ConflictStyle::Merge,
       "<r>\n"
       "  <item id=\"1\">one</item>\n"
       "<<<<<<< local\n"
       "  <item id=\"2\" kind=\"b\">\n"
       "=======\n"
       "  <item id=\"2\" kind=\"c\">\n"
       ">>>>>>> remote\n"
       "    <part>x</part>\n"
       "    <part-b>Y</part-b>\n"
       "  </item>\n"
       "  <item id=\"3\"/>\n"
       "</r>\n"},
      {"remote deleted what local edited: remote's section is empty", kBase, edited({{">x<", ">X<"}}),
       edited({{"  <item id=\"2\" kind=\"a\">\n    <part>x</part>\n    <part-b>y</part-b>\n  </item>\n", ""}}),
       ConflictStyle::Merge,
       "<r>\n"
       "  <item id=\"1\">one</item>\n"
       "<<<<<<< local\n"
       "  <item id=\"2\" kind=\"a\">\n"
       "    <part>X</part>\n"
       "    <part-b>y</part-b>\n"
       "  </item>\n"
       "=======\n"
       ">>>>>>> remote\n"
       "  <item id=\"3\"/>\n"
       "</r>\n"},
      {"local deleted what remote edited: local's section is empty, in base's place", kBase,
       edited({{"  <item id=\"3\"/>\n", ""}}), edited({{"<item id=\"3\"/>", "<item id=\"3\">three</item>"}}),
       ConflictStyle::Diff3,
       "<r>\n"
       "  <item id=\"1\">one</item>\n"
       "  <item id=\"2\" kind=\"a\">\n"
       "    <part>x</part>\n"
       "    <part-b>y</part-b>\n"
       "  </item>\n"
       "<<<<<<< local\n"
       "||||||| base\n"
       "  <item id=\"3\"/>\n"
       "=======\n"
       "  <item id=\"3\">three</item>\n"
       ">>>>>>> remote\n"
       "</r>\n"},
      {"a conflict inside a conflicting element is one block, of the outer element", kBase,
       edited({{"kind=\"a\"", "kind=\"b\""}, {">x<", ">X1<"}}), edited({{"kind=\"a\"", "kind=\"c\""}, {">x<", ">X2<"}}),
       ConflictStyle::Merge,
       "<r>\n"
       "  <item id=\"1\">one</item>\n"
       "<<<<<<< local\n"
       "  <item id=\"2\" kind=\"b\">\n"
       "    <part>X1</part>\n"
       "=======\n"
       "  <item id=\"2\" kind=\"c\">\n"
       "    <part>X2</part>\n"
       ">>>>>>> remote\n"
       "    <part-b>y</part-b>\n"
       "  </item>\n"
       "  <item id=\"3\"/>\n"
       "</r>\n"},
      {"a self-closing element that both sides open", kBase,
       edited({{"<item id=\"3\"/>", "<item id=\"3\">new</item>"}}),
       edited({{"<item id=\"3\"/>", "<item id=\"3\">other</item>"}}), ConflictStyle::ZDiff3,
       "<r>\n"
       "  <item id=\"1\">one</item>\n"
       "  <item id=\"2\" kind=\"a\">\n"
       "    <part>x</part>\n"
       "    <part-b>y</part-b>\n"
       "  </item>\n"
       "<<<<<<< local\n"
       "  <item id=\"3\">new</item>\n"
       "||||||| base\n"
       "  <item id=\"3\"/>\n"
       "=======\n"
       "  <item id=\"3\">other</item>\n"
       ">>>>>>> remote\n"
       "</r>\n"},
      {"elements that share a line widen the block to their parent",
       "<r>\n  <item id=\"1\"><a>1</a><b>1</b></item>\n  <item id=\"2\"/>\n</r>\n",
       "<r>\n  <item id=\"1\"><a>2</a><b>1</b></item>\n  <item id=\"2\"/>\n</r>\n",
       "<r>\n  <item id=\"1\"><a>3</a><b>1</b></item>\n  <item id=\"2\"/>\n</r>\n", ConflictStyle::Merge,
       "<r>\n"
       "<<<<<<< local\n"
       "  <item id=\"1\"><a>2</a><b>1</b></item>\n"
       "=======\n"
       "  <item id=\"1\"><a>3</a><b>1</b></item>\n"
       ">>>>>>> remote\n"
       "  <item id=\"2\"/>\n"
       "</r>\n"},
      {"a comment that travels with a child makes the block its parent's",
       edited({{"    <part>", "    <!-- a -->\n    <part>"}}), edited({{"    <part>", "    <!-- b -->\n    <part>"}}),
       edited({{"    <part>", "    <!-- c -->\n    <part>"}}), ConflictStyle::Merge,
       "<r>\n"
       "  <item id=\"1\">one</item>\n"
       "  <item id=\"2\" kind=\"a\">\n"
       "<<<<<<< local\n"
       "    <!-- b -->\n"
       "=======\n"
       "    <!-- c -->\n"
       ">>>>>>> remote\n"
       "    <part>x</part>\n"
       "    <part-b>y</part-b>\n"
       "  </item>\n"
       "  <item id=\"3\"/>\n"
       "</r>\n",
       true},
      {"a conflict on the root is git's line merge of the whole document", kBase, edited({{"<r>", "<r v=\"1\">"}}),
       edited({{"<r>", "<r v=\"2\">"}}), ConflictStyle::Diff3, ""},
      {"a conflict outside the root is git's line merge of the whole document", kBase, "<!-- l -->\n" + kBase,
       "<!-- r -->\n" + kBase, ConflictStyle::Merge, ""},
  };
  for (const MarkerCase& c : cases) {
    // The expectations below are shared by all rows, so a failure could not be traced to its row
    // without the name.
    SCOPED_TRACE(c.name);
    Options options = withMarkers(c.style);
    options.Relaxed = c.relaxed;
    auto merged = MergeWithPendingConflicts(c.base, c.local, c.remote, items(), {}, options);
    // An ASSERT, since the lines below dereference merged. A failure here ends the whole test, so
    // the later rows do not run.
    ASSERT_TRUE(merged.has_value()) << merged.error().message;
    // A row whose edits stopped conflicting would no longer exercise the markers, so it fails here
    // instead of at the text comparison.
    ASSERT_FALSE(merged->Conflicts.empty());
    std::string expected = c.marked;
    if (expected.empty()) {
      // The expected text is computed with the same Markers object the merge was given, so style,
      // size and labels agree on both sides of the comparison.
      auto lines = MergeLinesWithMarkers(c.base, c.local, c.remote, *options.ConflictMarkers);
      ASSERT_TRUE(lines.has_value());
      // Makes sure the line merge itself met a conflict; otherwise the expected text would hold no
      // blocks and the row would show nothing about them.
      EXPECT_FALSE(lines->Clean);
      expected = lines->Text;
    }
    EXPECT_EQ(merged->MarkedData, expected);
    for (bool local : {true, false}) {
      auto doc = xmltree::Parse(resolved(merged->MarkedData, local));
      // Checks well-formedness, not content: the exact text was compared above. The error is read
      // only when parsing failed, because gtest evaluates the streamed message on failure alone.
      EXPECT_TRUE(doc.has_value()) << (local ? "local: " : "remote: ") << doc.error().message;
    }
  }
}

// All three inputs have CRLF line ends, but local alone starts with a byte-order mark, so finding
// the mark in the result shows that it was taken from local.
TEST(ConflictMarkers, KeepLocalLineEndsEncodingLabelsAndSize) {
  // Expects text with bare newlines; a carriage return already present would be doubled.
  auto crlf = [](std::string text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
  };
  const std::string bom = "\xEF\xBB\xBF";
  Options options;
  // The two labels cover both forms of a marker line: "HEAD" follows its marker after a space,
  // while the empty label must give a bare ">>>" with no trailing space.
  options.ConflictMarkers = Markers{.Style = ConflictStyle::Merge, .Size = 3, .LocalLabel = "HEAD", .RemoteLabel = ""};
  auto merged = MergeWithPendingConflicts(crlf(kBase), bom + crlf(edited({{">one<", ">uno<"}})),
                                          crlf(edited({{">one<", ">eins<"}})), items(), {}, options);
  ASSERT_TRUE(merged.has_value()) << merged.error().message;
  // The marker lines pass through crlf as well, so they too must end in CRLF and not in a bare
  // newline.
  EXPECT_EQ(merged->MarkedData, bom + crlf("<r>\n"
                                           "<<< HEAD\n"
                                           "  <item id=\"1\">uno</item>\n"
                                           "===\n"
                                           "  <item id=\"1\">eins</item>\n"
                                           ">>>\n"
                                           "  <item id=\"2\" kind=\"a\">\n"
                                           "    <part>x</part>\n"
                                           "    <part-b>y</part-b>\n"
                                           "  </item>\n"
                                           "  <item id=\"3\"/>\n"
                                           "</r>\n"));
  // The size has to be given here, since the helper's default of 7 would not recognise these
  // three-character markers.
  for (bool local : {true, false}) EXPECT_TRUE(xmltree::Parse(resolved(merged->MarkedData, local, 3)).has_value());
}

// Two sibling items without attributes, and a database without rules, leave the merge nothing to
// match them by. It must still return a value with conflicts and marked text, not an error.
TEST(ConflictMarkers, AMergeStoppedForWantOfRulesIsGitsLineMerge) {
  const std::string base = "<r>\n  <item>1</item>\n  <item>2</item>\n</r>\n";
  const std::string local = "<r>\n  <item>1</item>\n  <item>L</item>\n</r>\n";
  const std::string remote = "<r>\n  <item>1</item>\n  <item>R</item>\n</r>\n";
  Options options = withMarkers(ConflictStyle::Merge);
  auto merged = MergeWithPendingConflicts(base, local, remote, tarnel::testing::EmptyDatabase(), {}, options);
  ASSERT_TRUE(merged.has_value()) << merged.error().message;
  ASSERT_FALSE(merged->Conflicts.empty());
  auto lines = MergeLinesWithMarkers(base, local, remote, *options.ConflictMarkers);
  ASSERT_TRUE(lines.has_value());
  EXPECT_EQ(merged->MarkedData, lines->Text);
  // The comparison above would also hold if both texts were wrong in the same way, so the block is
  // spelled out once: it holds the second item alone, and the unchanged first item stays outside.
  EXPECT_NE(lines->Text.find("<<<<<<< local\n  <item>L</item>\n=======\n  <item>R</item>\n>>>>>>> remote\n"),
            std::string::npos);
}

}  // namespace
}  // namespace tarnel::merge
