// The merge from bytes to bytes: checks around the element merge.
#include "merge/driver.h"

#include <gtest/gtest.h>

#include "merge/test_util.h"
#include "xmltree/parse.h"

namespace tarnel::merge {
namespace {

using testing::ConflictLines;

// Identifies item by its id attribute. Another repeated name in a test document has to get its
// rule by inference.
rules::Database items() {
  return tarnel::testing::OneProfileDatabase("r", {tarnel::testing::MakeRule("item", "attribute", {"id"})});
}

// Runs a strict merge, with default options, that must not end in an error; conflicts are still a
// valid outcome.
Result mustMerge(std::string_view b, std::string_view l, std::string_view r, const rules::Database& db,
                 const std::vector<Conflict>& pending = {}) {
  // EXPECT is used because ASSERT cannot return from a function with a value. After an error the
  // caller goes on with an empty Result.
  auto result = MergeWithPendingConflicts(b, l, r, db, pending);
  EXPECT_TRUE(result.has_value()) << result.error().message;
  return result.has_value() ? *result : Result{};
}

// The document holds details that rewriting from a tree would normalise: a byte-order mark, CRLF
// line ends, spaces around an equals sign, mixed quotes, a character reference and CDATA.
// Comparing bytes shows that they come through unchanged.
TEST(Driver, IdenticalInputsGiveTheLocalBytes) {
  const std::string doc =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<!-- c -->\r\n<r a = 'x&#65;'>\r\n"
      "  <item id=\"1\">&amp;<![CDATA[<>]]></item>\r\n  <item id='2' />\r\n</r>\r\n";
  const Result r = mustMerge(doc, doc, doc, items());
  EXPECT_TRUE(r.Conflicts.empty());
  EXPECT_EQ(r.Data, doc);
}

// Where one side alone changed the file, or both changed it alike, that
// side's bytes are the result: no rule is needed, inferred or learned, and
// nothing it changed is respelled, whatever it changed.
TEST(Driver, NothingToMergeTakesASideExactly) {
  const std::string strings =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<resources>\n"
      "    <plurals name=\"files\">\n        <item quantity=\"one\">%d file</item>\n"
      "        <item quantity=\"other\">%d files</item>\n    </plurals>\n</resources>\n";
  std::string respelled = strings;
  respelled.replace(respelled.find(">%d files</item>"), 16, "/>");
  respelled.replace(respelled.find("<plurals"), 8, "<plurals tools:ignore=\"x\" xmlns:tools=\"urn:t\"");
  // Unidentifiable repeated elements, CR LF line ends and a mark.
  const std::string groups =
      "\xEF\xBB\xBF<Project>\r\n  <ItemGroup>\r\n    <None/>\r\n  </ItemGroup>\r\n"
      "  <ItemGroup>\r\n    <None/>\r\n  </ItemGroup>\r\n</Project>\r\n";
  const std::string itemsAdded = "<Project>\n  <ItemGroup>\n    <None/>\n    <None/>\n  </ItemGroup>\n</Project>\n";
  const std::string windows1251 =
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<resources>\n  <string name=\"a\">\xC0</string>\n"
      "</resources>\n";
  struct Case {
    std::string name, base, local, remote, want;
  };
  const Case cases[] = {
      {"both sides alike", strings, respelled, respelled, respelled},
      {"only remote changed: empty forms, new declarations", strings, strings, respelled, respelled},
      {"only local changed", strings, respelled, strings, respelled},
      {"only remote changed: repeated elements without a rule", groups, groups, itemsAdded, itemsAdded},
      {"only local changed: repeated elements without a rule", itemsAdded, groups, itemsAdded, groups},
      {"only remote changed the encoding", strings, strings, windows1251, windows1251},
      {"only remote renamed the root", "<LinearLayout/>", "<LinearLayout/>", "<FrameLayout a='1'/>",
       "<FrameLayout a='1'/>"},
      {"only remote changed the prolog", itemsAdded, itemsAdded, "<!-- new -->\n" + itemsAdded,
       "<!-- new -->\n" + itemsAdded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Options& options : {Options{}, Options{.Relaxed = true, .FallbackLines = true}}) {
      auto r = MergeWithPendingConflicts(c.base, c.local, c.remote, tarnel::testing::EmptyDatabase(), {}, options);
      ASSERT_TRUE(r.has_value()) << r.error().message;
      EXPECT_EQ(ConflictLines(r->Conflicts), "");
      EXPECT_TRUE(r->Data == c.want);
      EXPECT_TRUE(r->Learned.empty());
      EXPECT_FALSE(r->NeedsRules);
      EXPECT_TRUE(r->MergedByLines.empty());
    }
  }

  // What must still hold: every input reads as a document, the rules are
  // valid, and conflicts carried from a session are merged as usual.
  auto unreadable = MergeWithPendingConflicts(strings, strings, strings + "<", items(), {});
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_TRUE(unreadable.error().message.starts_with("remote: ")) << unreadable.error().message;
  auto unreadableBase = MergeWithPendingConflicts("<r>", "<r/>", "<r/>", items(), {});
  ASSERT_FALSE(unreadableBase.has_value());
  EXPECT_TRUE(unreadableBase.error().message.starts_with("base: ")) << unreadableBase.error().message;
  rules::Database invalid = items();
  invalid.Version = 7;
  auto refused = MergeWithPendingConflicts(strings, strings, respelled, invalid, {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "unsupported rules version 7");
  const Conflict carried{"/{}r/{}x", "remote deletion conflicts with local edit", "cccc", {}};
  const Result held = mustMerge("<r/>", "<r/>", "<r a='1'/>", items(), {carried});
  EXPECT_EQ(ConflictLines(held.Conflicts), "/{}r/{}x: remote deletion conflicts with local edit\n");
  EXPECT_TRUE(held.Data.empty());
}

TEST(Driver, PrologAndEpilog) {
  // Local also edits the root's content, so that both sides changed the
  // document and it is merged.
  const std::string body = "<r><item id='1'/></r>", edited = "<r><item id='1'/><item id='2'/></r>";
  struct Case {
    std::string name, base, local, remote, conflicts;
  };
  const Case cases[] = {
      {"comment added before the root by remote", body, edited, "<!--new-->\n" + body,
       "/{}r: different XML prolog/epilog; manual resolution required\n"},
      {"comment added after the root by local", body, edited + "\n<!--x-->", "<r a='1'><item id='1'/></r>",
       "/{}r: different XML prolog/epilog; manual resolution required\n"},
      {"instruction changed by both", "<?pi a?>" + body, "<?pi b?>" + body, "<?pi c?>" + body,
       "/{}r: different XML prolog/epilog; manual resolution required\n"},
      {"declaration changed in its encoding only", "<?xml version='1.0'?>" + body,
       "<?xml version='1.0' encoding='UTF-8'?>" + body, "<?xml version='1.0' encoding='utf-8'?>" + body, ""},
      {"encoding named by remote only", "<?xml version='1.0'?>" + body, "<?xml version='1.0'?>" + edited,
       "<?xml version='1.0'  encoding = \"UTF-8\"?>" + body, ""},
      {"standalone added by remote, encoding named differently", "<?xml version='1.0' encoding='UTF-8'?>" + body,
       "<?xml version='1.0' encoding='UTF-8'?>" + edited,
       "<?xml version='1.0' encoding='utf8' standalone='yes'?>" + body,
       "/{}r: different XML prolog/epilog; manual resolution required\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = mustMerge(c.base, c.local, c.remote, items());
    EXPECT_EQ(ConflictLines(r.Conflicts), c.conflicts);
    if (c.conflicts.empty()) {
      EXPECT_EQ(r.Data, c.local);
    } else {
      EXPECT_EQ(r.Conflicts[0].TargetID, "root");
    }
  }
}

TEST(Driver, RootsDiffer) {
  for (std::string other : {"<r xmlns='urn:x'/>", "<s/>"}) {
    const Result r = mustMerge("<r/>", "<r a='1'/>", other, items());
    ASSERT_EQ(r.Conflicts.size(), 1u);
    EXPECT_EQ(r.Conflicts[0].Path, "/");
    EXPECT_EQ(r.Conflicts[0].Reason, "root elements differ");
    EXPECT_EQ(r.Conflicts[0].TargetID, "root");
    EXPECT_TRUE(r.PreviewData.empty());
    EXPECT_TRUE(r.Data.empty());
  }
}

TEST(Driver, MissingRulesStopBeforeMerging) {
  const std::string doc = "<r><i/><i/><group><i/></group><k id='1'/><k id='2'/></r>";
  const Result r = mustMerge(doc, "<r><i/><i/><group><i/></group><k id='1'/><k id='2'/><x/></r>",
                             "<r><i/><i/><group><i/></group><k id='1'/><k id='2'/><k id='3'/></r>",
                             tarnel::testing::EmptyDatabase());
  EXPECT_TRUE(r.NeedsRules);
  EXPECT_TRUE(r.Data.empty());
  EXPECT_TRUE(r.PreviewData.empty());
  ASSERT_EQ(r.Conflicts.size(), 1u);
  EXPECT_EQ(r.Conflicts[0].Path, "/{}r/{}i");
  EXPECT_EQ(r.Conflicts[0].Reason, "Не удалось автоматически подобрать однозначное правило");
  EXPECT_EQ(r.Conflicts[0].TargetID, "");
  // The rule that could be learned is handed back all the same.
  ASSERT_EQ(r.Learned.size(), 1u);
  EXPECT_EQ(r.Learned[0].Selector, "{}k");
}

TEST(Driver, LearnedRulesComeWithTheResult) {
  const Result r = mustMerge("<r><k id='1'/><k id='2'/></r>", "<r><k id='1' w='y'/><k id='2'/></r>",
                             "<r><k id='1'/><k id='2' v='x'/></r>", tarnel::testing::EmptyDatabase());
  EXPECT_EQ(r.Data, "<r><k id='1' w='y'/><k id='2' v='x'/></r>");
  ASSERT_EQ(r.Learned.size(), 1u);
  EXPECT_EQ(r.Learned[0].Selector, "{}k");
  EXPECT_EQ(r.Learned[0].Mode, "attribute");
  EXPECT_EQ(r.Learned[0].Origin, "automatic");
}

TEST(Driver, Errors) {
  struct Case {
    std::string base, local, remote, prefix;
  };
  const Case cases[] = {
      {"<r>", "<r/>", "<r/>", "base: XML at byte"},
      {"<r/>", "", "<r/>", "local: "},
      {"<r/>", "<r/>", "<r/><r/>", "remote: "},
  };
  for (const Case& c : cases) {
    auto r = MergeWithPendingConflicts(c.base, c.local, c.remote, items(), {});
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().message.starts_with(c.prefix)) << r.error().message;
  }
  // Large inputs are parsed side by side: the first failing input, in the
  // order base, local, remote, is still the one reported.
  std::string big = "<r>";
  while (big.size() < (size_t{1} << 20)) big += "<item id='" + std::to_string(big.size()) + "'>text</item>\n";
  big += "</r>";
  const std::string broken = big.substr(0, big.size() - 2);
  const Case large[] = {
      {broken, broken, broken, "base: "},
      {big, broken, broken, "local: "},
      {big, big, broken, "remote: "},
  };
  for (const Case& c : large) {
    auto r = MergeWithPendingConflicts(c.base, c.local, c.remote, items(), {});
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().message.starts_with(c.prefix)) << r.error().message;
  }
  std::string edited = big;
  edited.replace(edited.find(">text<"), 6, ">TEXT<");
  auto merged = MergeWithPendingConflicts(big, big, edited, items(), {});
  ASSERT_TRUE(merged.has_value()) << merged.error().message;
  EXPECT_EQ(merged->Data, edited);

  // A move in a large document is found as in a small one (the trees are
  // then walked side by side).
  std::string moved = "<r><g id='a'>" + big.substr(3, big.size() - 7) + "</g><g id='b'></g></r>";
  std::string local = moved;
  const std::string first = local.substr(local.find("<item"), local.find("</item>") + 7 - local.find("<item"));
  local.erase(local.find(first), first.size());
  local.insert(local.find("</g></r>"), first);
  auto found = MergeStructurally(moved, local, moved, items(), {});
  ASSERT_TRUE(found.has_value()) << found.error().message;
  ASSERT_EQ(found->Conflicts.size(), 1u);
  EXPECT_EQ(found->Conflicts[0].Reason, std::string(reason::kMovePrefix) + "[\"{}item\",\"3\"]");
  // Its preview, whose walk of base started at the conflict, has the
  // element back before its next base sibling (the line end it left
  // behind stays first). Compared whole, not printed: it is a megabyte.
  std::string preview = moved;
  preview.replace(preview.find(first + "\n"), first.size() + 1, "\n" + first);
  EXPECT_TRUE(found->PreviewData == preview);

  rules::Database invalid = items();
  invalid.Version = 7;
  auto r = MergeWithPendingConflicts("<r/>", "<r/>", "<r/>", invalid, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "unsupported rules version 7");
}

TEST(Driver, NamespaceContextOfTransferredXML) {
  // Remote adds x:x where x means urn:1; in local x means urn:2.
  const Result r = mustMerge("<r xmlns:x='urn:1'><item id='1'/></r>", "<r xmlns:x='urn:2'><item id='1'/></r>",
                             "<r xmlns:x='urn:1'><item id='1'/><x:x/></r>", items());
  // The written result parses, but x:x now reads back in urn:2 instead of urn:1. Comparing the
  // expanded names of the tree with those of the written bytes reveals this.
  EXPECT_EQ(ConflictLines(r.Conflicts),
            "/{}r: namespace context changed in transferred XML; manual resolution required\n");
  EXPECT_EQ(r.Conflicts[0].TargetID, "root");
  EXPECT_TRUE(r.Data.empty());
  // This check comes after the result is written and base has been released, so the conflict is
  // returned without a preview.
  EXPECT_TRUE(r.PreviewData.empty());

  // Local dropped the declaration that remote's addition relies on: the
  // result does not read back, which is an error, not a silent result.
  auto undeclared = MergeWithPendingConflicts("<r xmlns:x='urn:1'><item id='1'/></r>", "<r><item id='1'/></r>",
                                              "<r xmlns:x='urn:1'><item id='1'/><x:x/></r>", items(), {});
  ASSERT_FALSE(undeclared.has_value());
  // 23 is the length of the prefix; the parser's own message after it is left open.
  EXPECT_EQ(undeclared.error().message.substr(0, 23), "invalid merged result: ");

  // The same addition where the prefix means the same is merged.
  const Result same = mustMerge("<r xmlns:x='urn:1'><item id='1'/></r>", "<r xmlns:x='urn:1' a='1'><item id='1'/></r>",
                                "<r xmlns:x='urn:1'><item id='1'/><x:x/></r>", items());
  // Local's new attribute and remote's addition both survive, because the prefix has the same
  // meaning on both sides.
  EXPECT_EQ(same.Data, "<r xmlns:x='urn:1' a='1'><item id='1'/><x:x/></r>");
}

TEST(Driver, CarriedConflictsAreUnitedWithFreshOnes) {
  const std::string base = "<catalog><a><item id='7'/><item2 id='8'/></a><b/></catalog>";
  const std::string local = "<catalog><a><item2 id='8'/></a><b><item id='7'/></b></catalog>";
  auto structural = MergeStructurally(base, local, base, tarnel::testing::EmptyDatabase(), {});
  ASSERT_TRUE(structural.has_value()) << structural.error().message;
  const Result fresh = *structural;
  ASSERT_EQ(fresh.Conflicts.size(), 1u);
  const Conflict move = fresh.Conflicts[0];
  ASSERT_EQ(move.RelatedIDs.size(), 2u);

  const std::vector<Conflict> pending = {
      // An earlier move conflict on the same target: its reason wins, its IDs join.
      Conflict{"/{}catalog", std::string(reason::kMovePrefix) + "{}old", "root", {move.RelatedIDs[0], "aaaa", "bbbb"}},
      // A conflict nobody found again is kept.
      Conflict{"/{}catalog/{}x", "remote deletion conflicts with local edit", "cccc", {}},
      // A second one matching the first: united with the carried one.
      Conflict{"/{}catalog/{}x", "remote deletion conflicts with local edit", "cccc", {"dddd"}},
  };
  const Result r = mustMerge(base, local, base, tarnel::testing::EmptyDatabase(), pending);
  ASSERT_EQ(r.Conflicts.size(), 2u);
  EXPECT_EQ(r.Conflicts[0].Reason, std::string(reason::kMovePrefix) + "{}old");
  EXPECT_EQ(r.Conflicts[0].RelatedIDs,
            (std::vector<std::string>{move.RelatedIDs[0], move.RelatedIDs[1], "aaaa", "bbbb"}));
  EXPECT_EQ(r.Conflicts[1].TargetID, "cccc");
  EXPECT_EQ(r.Conflicts[1].RelatedIDs, std::vector<std::string>{"dddd"});
  EXPECT_FALSE(r.PreviewData.empty());

  // A carried conflict alone blocks an otherwise clean merge.
  const Result blocked = mustMerge(base, base, base, tarnel::testing::EmptyDatabase(), {pending[1]});
  EXPECT_EQ(ConflictLines(blocked.Conflicts), "/{}catalog/{}x: remote deletion conflicts with local edit\n");
  EXPECT_TRUE(blocked.Data.empty());
}

// RelatedIDs disappears when empty, but an empty TargetID is still written. RelatedIDs standing
// after TargetID shows that keys keep the order of insertion instead of being sorted.
TEST(Driver, ConflictJSON) {
  EXPECT_EQ(base::DumpJSON(ToJSON(Conflict{"/{}r", "a<b", "root", {}})),
            R"({"Path":"/{}r","Reason":"a\u003cb","TargetID":"root"})");
  EXPECT_EQ(base::DumpJSON(ToJSON(Conflict{"/", "r", "", {"x", "y"}})),
            R"({"Path":"/","Reason":"r","TargetID":"","RelatedIDs":["x","y"]})");
}

TEST(Driver, ResultIsWrittenInTheLocalEncoding) {
  auto utf16le = [](std::string_view ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
      out.push_back(c);
      out.push_back('\0');
    }
    return out;
  };
  const std::string base = "<?xml version=\"1.0\"?><r><item id='1'>a</item></r>";
  const std::string local =
      utf16le("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r><item id='1'>a</item><item id='2'/></r>");
  const std::string remote = "<?xml version=\"1.0\" encoding=\"windows-1251\"?><r><item id='1'>\xC0</item></r>";
  const Result r = mustMerge(base, local, remote, items());
  ASSERT_TRUE(r.Conflicts.empty());
  // The remote letter (U+0410) travels into the UTF-16 result.
  std::string want = utf16le("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r><item id='1'>X</item><item id='2'/></r>");
  const size_t x = want.find(std::string("X\0", 2));
  want.replace(x, 2, std::string("\x10\x04", 2));
  EXPECT_EQ(r.Data, want);
}

// gathered is the result as WriteData hands it out, in one string.
std::string gathered(const Result& r) {
  std::string out;
  base::Result<void> written = r.WriteData([&out](std::string_view piece) -> base::Result<void> {
    out.append(piece);
    return {};
  });
  EXPECT_TRUE(written.has_value()) << written.error().message;
  return out;
}

// A result kept for writing in pieces writes what the gathered result
// holds: a merged tree, an input taken whole, and a result that had to be
// read back for its namespaces. It fails as it is written where the merge
// that gathers fails, with the same message, and put's error stops it.
TEST(Driver, ResultKeptForWritingInPieces) {
  Options inPieces;
  inPieces.WriteInPieces = true;
  const std::string base = "<r xmlns:x='urn:1'><item id='1'>a</item></r>";
  const struct {
    std::string name, local, remote;
  } cases[] = {
      {"a merged tree", "<r xmlns:x='urn:1'><item id='1'>a</item><item id='2'/></r>",
       "<r xmlns:x='urn:1'><item id='1'>b</item></r>"},
      {"an input taken whole", base, "<r xmlns:x='urn:1'><item id='1'>b</item></r>"},
      {"a result read back", "<r xmlns:x='urn:2'><item id='1'>a</item></r>",
       "<r xmlns:x='urn:1'><item id='1'>b<x:y/></item></r>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto whole = MergeWithPendingConflicts(base, c.local, c.remote, items(), {});
    auto kept = MergeWithPendingConflicts(base, c.local, c.remote, items(), {}, inPieces);
    ASSERT_TRUE(whole.has_value() && kept.has_value());
    EXPECT_EQ(ConflictLines(kept->Conflicts), ConflictLines(whole->Conflicts));
    EXPECT_EQ(gathered(*kept), whole->Data);
    EXPECT_EQ(gathered(*whole), whole->Data);
  }
  auto kept = MergeWithPendingConflicts(base, cases[0].local, cases[0].remote, items(), {}, inPieces);
  ASSERT_TRUE(kept.has_value());
  EXPECT_TRUE(kept->Data.empty());
  base::Result<void> refused = kept->WriteData([](std::string_view) -> base::Result<void> { return Fail("full"); });
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "full");

  // A letter that local's encoding lacks, added by remote.
  const std::string declared = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>";
  const std::string b1251 = declared + "<r><item id='1'>\xC0</item></r>";
  const std::string l1251 = declared + "<r><item id='1'>\xC0</item><item id='2'/></r>";
  const std::string remote =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><item id='1'>\xD0\x90</item><item id='3' k='\xE4\xB8\xAD'/></r>";
  auto failed = MergeWithPendingConflicts(b1251, l1251, remote, items(), {});
  ASSERT_FALSE(failed.has_value());
  auto later = MergeWithPendingConflicts(b1251, l1251, remote, items(), {}, inPieces);
  ASSERT_TRUE(later.has_value()) << later.error().message;
  base::Result<void> written = later->WriteData([](std::string_view) -> base::Result<void> { return {}; });
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().message, failed.error().message);
}

// Local changes the outermost element and remote the innermost text, so the merge must descend
// through all 2048 levels to combine them. No level has repeated elements, so the empty database
// suffices.
TEST(Driver, DeepestNesting) {
  auto nest = [](std::string_view top, std::string_view text) {
    std::string out = "<a" + std::string(top) + ">";
    for (int i = 1; i < 2048; i++) out += "<a>";
    out += text;
    for (int i = 0; i < 2048; i++) out += "</a>";
    return out;
  };
  const Result clean = mustMerge(nest("", "x"), nest(" k='1'", "x"), nest("", "y"), tarnel::testing::EmptyDatabase());
  EXPECT_EQ(clean.Data, nest(" k='1'", "y"));
  const Result conflict =
      mustMerge(nest("", "x"), nest(" k='1'", "z"), nest("", "y"), tarnel::testing::EmptyDatabase());
  ASSERT_EQ(conflict.Conflicts.size(), 1u);
  EXPECT_EQ(conflict.Conflicts[0].Reason, "text, CDATA or mixed content changed differently");
  // Just the contested text returns to base's x; local's attribute on the root, which nobody
  // disputes, stays in the preview.
  EXPECT_EQ(conflict.PreviewData, nest(" k='1'", "x"));
}

// Keyed children at the bottom of the deepest nesting the parser admits,
// changed on both sides: the recursion reaches every level in every build.
TEST(Driver, ChangesAtTheBottomOfTheDeepestNesting) {
  // Opens one level fewer than the limit, so that the elements placed at the bottom sit exactly on
  // the deepest level allowed.
  auto nest = [](std::string_view bottom) {
    std::string out;
    for (int i = 1; i < xmltree::kMaxDepth; i++) out += "<a>";
    out += bottom;
    for (int i = 1; i < xmltree::kMaxDepth; i++) out += "</a>";
    return out;
  };
  const rules::Database db =
      tarnel::testing::OneProfileDatabase("a", {tarnel::testing::MakeRule("item", "attribute", {"id"})});
  const std::string base = nest("<item id='1'/><item id='2'/>");
  // Local edits item 1 and remote adds item 3. Matching by id keeps these changes apart, so both
  // go into the result.
  const Result clean = mustMerge(base, nest("<item id='1' v='l'/><item id='2'/>"),
                                 nest("<item id='1'/><item id='2'/><item id='3'/>"), db);
  EXPECT_EQ(ConflictLines(clean.Conflicts), "");
  EXPECT_EQ(clean.Data, nest("<item id='1' v='l'/><item id='2'/><item id='3'/>"));

  // Both sides now give item 2 a w attribute with different values, while the changes to items 1
  // and 3 remain independent.
  const Result conflict = mustMerge(base, nest("<item id='1' v='l'/><item id='2' w='l'/>"),
                                    nest("<item id='1'/><item id='2' w='r'/><item id='3'/>"), db);
  ASSERT_EQ(conflict.Conflicts.size(), 1u);
  // The reason ends with the attribute's expanded name; the empty braces mean that w has no
  // namespace.
  EXPECT_EQ(conflict.Conflicts[0].Reason, "attribute changed differently: {}w");
  // The conflicting item shows its base version; everything else is merged.
  EXPECT_EQ(conflict.PreviewData, nest("<item id='1' v='l'/><item id='2'/><item id='3'/>"));
}

}  // namespace
}  // namespace tarnel::merge
