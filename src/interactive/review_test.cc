// The review tree as the page reads it: rows (Tree, Navigation), the text
// detail of a node (Node) and their JSON.
#include <map>

#include <gtest/gtest.h>

#include "interactive/review_keys.h"
#include "interactive/session.h"
#include "interactive/tree_value.h"
#include "support/documents.h"
#include "support/rules_builders.h"
#include "support/session_files.h"

namespace tarnel::interactive {
namespace {

using tarnel::testing::MakeRule;
using tarnel::testing::OneProfileDatabase;
using tarnel::testing::SessionFiles;

// Items pair across the three versions by their id attribute, with or without the namespace u, so
// the tests can move, change or drop an item and still know which row it becomes.
rules::Database keyedItems() {
  return OneProfileDatabase("list", {MakeRule("item", "attribute", {"id"}), MakeRule("{u}item", "attribute", {"id"})});
}

// A compared session over the three texts.
struct Compared {
  // Declared before the session, so it is destroyed after it: the files outlast the session that
  // was opened on their options.
  SessionFiles files;
  std::unique_ptr<Session> session;

  Compared(std::string_view base, std::string_view local, std::string_view remote,
           const rules::Database& db = keyedItems())
      : files(base, local, remote, db) {
    auto s = Session::New(files.options);
    EXPECT_TRUE(s.has_value()) << s.error().message;
    // EXPECT only records a failure, so this return is what keeps the empty result from being
    // dereferenced. The session then stays null, which detailsAfter checks for.
    if (!s) return;
    session = std::move(*s);
    // The second part of the pair is the error; it is empty when the comparison succeeded.
    auto error = session->Compare().second;
    EXPECT_FALSE(error) << error->message;
  }

  // Asks the session anew on each call, so rows fetched after a decision show its effect, while
  // rows fetched earlier keep their old marks.
  std::vector<TreeRow> rows() {
    auto all = session->Navigation();
    EXPECT_TRUE(all.has_value()) << all.error().message;
    return all.value_or(std::vector<TreeRow>{});
  }

  // The row whose label is name.
  TreeRow row(std::string_view name) {
    // The first match in row order wins. Items without a name attribute all carry the label
    // "item", so this gives the earliest of them.
    for (const TreeRow& r : rows()) {
      if (r.basis().Name == name) return r;
    }
    // The empty row returned below has no Basis, but basis() still answers with empty texts, so
    // the test can run on after the recorded failure.
    ADD_FAILURE() << "no row " << name;
    return {};
  }
};

std::vector<std::string> labels(const std::vector<TreeRow>& rows) {
  std::vector<std::string> out;
  for (const TreeRow& r : rows) out.push_back(r.basis().Name);
  return out;
}

TEST(ReviewTree, RowsInBaseOrderThenLocalThenRemoteAdditions) {
  Compared c("<list><item id='1' name='a'/><item id='2' name='b'/></list>",
             "<list><item id='3' name='c'/><item id='1' name='a'/><item id='2' name='b'/></list>",
             "<list><item id='1' name='a'/><item id='4' name='d'/><item id='2' name='b'/></list>");
  // Item 3 comes first in local and item 4 stands in the middle of remote, yet both follow the two
  // base items: additions go to the end, local's before remote's.
  EXPECT_EQ(labels(c.rows()), (std::vector<std::string>{"list", "item · a", "item · b", "item · c", "item · d"}));
  const TreeRow d = c.row("item · d");
  ASSERT_TRUE(d.Basis);
  // Values are indexed base, local, remote. Only remote has item 4, so the first two are null, and
  // a node missing from base counts as changed.
  EXPECT_FALSE(d.Basis->Values[0]);
  EXPECT_FALSE(d.Basis->Values[1]);
  EXPECT_TRUE(d.Basis->Values[2]);
  EXPECT_TRUE(d.basis().Changed);
  EXPECT_EQ(d.basis().parentID(), "root");
  // The path spells each name with its namespace in braces, empty here, and carries no id, so
  // sibling items share one key.
  EXPECT_EQ(d.basis().Key, "/{}list/{}item");
}

TEST(ReviewTree, ValuesLeaveOutDeclarationsThatRepeatTheParents) {
  Compared c("<list xmlns:x='u' xmlns:y='v'><x:item xmlns:x='u' xmlns:y='w' id='1'>  </x:item></list>",
             "<list xmlns:x='u' xmlns:y='v'><x:item xmlns:x='u' xmlns:y='w' id='1'>  </x:item></list>",
             "<list xmlns:x='u' xmlns:y='v'><x:item xmlns:x='u' xmlns:y='w' id='1'>  </x:item></list>");
  const TreeRow item = c.row("x:item");
  ASSERT_TRUE(item.Basis && item.Basis->Values[0]);
  const TreeValue& v = *item.Basis->Values[0];
  // The item's xmlns:x='u' repeats what the list declares and is dropped, while xmlns:y='w'
  // overrides the list's 'v' and stays. The pairs are in byte order of the names, so id comes
  // before xmlns:y.
  EXPECT_EQ(v.Attributes, (std::vector<std::pair<std::string, std::string>>{{"id", "1"}, {"xmlns:y", "w"}}));
  EXPECT_EQ(v.Text, "");  // white space alone is no text
  ASSERT_TRUE(item.Result);
  EXPECT_EQ(item.Result->Text, "");
}

TEST(ReviewTree, AChildsChangedAttributeMarksTheChildAndItsParent) {
  Compared c("<list><g><item id='1' k='a'/><item id='2'/></g></list>",
             "<list><g><item id='1' k='b'/><item id='2'/></g></list>",
             "<list><g><item id='1' k='a'/><item id='2'/></g></list>");
  std::vector<bool> changed;
  for (const TreeRow& r : c.rows()) changed.push_back(r.basis().Changed);
  // The rows are list, g, item 1 and item 2. Only k of item 1 changed, but g is marked too because
  // its comparison key includes the start tags of its children. The list stays unmarked since the
  // start tag of g is the same.
  EXPECT_EQ(changed, (std::vector<bool>{false, true, true, false}));
  // The state's count equals the number of marked rows, g and item 1.
  EXPECT_EQ(c.session->MarshaledState().value().find("\"Changes\":2") != std::string::npos, true);
}

TEST(ReviewTree, LabelsTakeTheNameAttributeAndPropertiesNames) {
  Compared c(
      "<list><item id='1' name='tea'><Properties><Name>green</Name><Name> hot</Name></Properties></item></list>",
      "<list><item id='1' name='tea'><Properties><Name>green</Name><Name> hot</Name></Properties></item></list>",
      "<list><item id='1' name='tea'><Properties><Name>green</Name><Name> hot</Name></Properties></item></list>");
  // The element name, the name attribute and each Name under Properties are joined by a middle
  // dot. The second Name keeps its leading space, hence the two spaces before "hot".
  EXPECT_EQ(labels(c.rows())[1], "item · tea · green ·  hot");
}

TEST(ReviewTree, TakeArrowsAndOriginFollowTheResult) {
  Compared c("<list><item id='1'>a</item><item id='2'>x</item></list>",
             "<list><item id='1'>b</item><item id='2'>y</item></list>",
             "<list><item id='1'>c</item><item id='2'>x</item></list>");
  const std::vector<TreeRow> rows = c.rows();
  // Item 1 conflicts: the preview shows base, both sides would change it.
  TreeRow one = c.row("item");
  // Local has b and remote c against base's a. As the result still equals base, neither side is
  // its origin, yet taking either would change it.
  EXPECT_TRUE(one.Conflict);
  EXPECT_EQ(one.Take, (std::array<bool, 2>{true, true}));
  EXPECT_EQ(one.Origin, (std::array<bool, 2>{false, false}));
  // Item 2 merged cleanly from local.
  const TreeRow two = rows[2];
  // Only local changed item 2, from x to y, so the result is y. Taking local would change nothing,
  // while taking remote would bring back x.
  EXPECT_EQ(two.Take, (std::array<bool, 2>{false, true}));
  EXPECT_EQ(two.Origin, (std::array<bool, 2>{true, false}));

  // An empty second part means the decision was accepted. The rows must be fetched again
  // afterwards, since those in hand are copies.
  ASSERT_FALSE(c.session->Resolve(NodeDecision{one.basis().ID, "take-local", ""}).second);
  one = c.rows()[1];
  EXPECT_TRUE(one.HasDecision);
  EXPECT_TRUE(one.Resolved);
  EXPECT_FALSE(one.Conflict);
  EXPECT_EQ(one.Origin, (std::array<bool, 2>{true, false}));
  // The result of item 1 is now local's b, so only remote's c would still change it.
  EXPECT_EQ(one.Take, (std::array<bool, 2>{false, true}));
  // The mark belongs to the decided node alone; its parent does not inherit it.
  EXPECT_FALSE(c.rows()[0].Resolved);
}

// The rows' take arrows and origin marks, computed from digests once per
// result, agree with the literal signatures of the texts Node shows, and
// their result values with the text.
TEST(ReviewTree, NavigationAgreesWithTheLiteralSignatures) {
  // Each item tests another kind of difference. Item 1 changes its own text in remote and its
  // nested item 5 in local; item 2 changes a comment in local and its text in remote; item 3 is
  // gone from local, and item 4 exists only there.
  Compared c("<list><item id='1'>a<item id='5'>x</item></item><item id='2'>b<!--c--></item><item id='3'/></list>",
             "<list><item id='1'>a<item id='5'>y</item></item><item id='2'>b<!--d--></item><item id='4'/></list>",
             "<list><item id='1'>z<item id='5'>x</item></item><item id='2'>q<!--c--></item><item id='3'/></list>");
  auto literal = [](const std::string& xml) {
    // Node gives empty text for a side without the element, and "absent" is the key
    // reviewSignature gives for a null element, so two absent sides compare as equal.
    if (xml.empty()) return std::string("absent");
    auto doc = testing::ParseOrDie(xml);
    return doc ? reviewSignature(doc->Root) : std::string();
  };
  // Run after every decision, because the digests and values of the result are computed again with
  // each new result.
  auto check = [&] {
    for (const TreeRow& r : c.rows()) {
      SCOPED_TRACE(r.basis().Name + " " + r.basis().ID);
      auto d = c.session->Node(r.basis().ID);
      ASSERT_TRUE(d.has_value());
      const std::string result = literal(d->ResultXML);
      // The result's values, shared with a side's where they are alike,
      // are those of the element Node shows (no namespaces here).
      ASSERT_EQ(r.Result != nullptr, d->ResultPresent);
      if (r.Result) {
        EXPECT_EQ(*r.Result, treeValue(*testing::ParseOrDie(d->ResultXML)->Root));
      }
      // A side is the origin when the result differs from base and equals that side. If result and
      // local match but base does not, Origin[0] is true and Take[0] false; if all three match,
      // both are false.
      const bool changed = result != literal(d->XML[0]);
      for (int side = 0; side < 2; side++) {
        // XML holds base at index 0, so local and remote sit one place further than in Take and
        // Origin.
        const bool take = literal(d->XML[static_cast<size_t>(side) + 1]) != result;
        EXPECT_EQ(r.Take[static_cast<size_t>(side)], take);
        // For a node decided as local or remote the origin is not tested against this rule. The
        // choice is compared in its stored form, which lacks the "take-" prefix given to Resolve.
        if (!d->Decision || (d->Decision->Choice != "local" && d->Decision->Choice != "remote")) {
          EXPECT_EQ(r.Origin[static_cast<size_t>(side)], changed && !take);
        }
      }
    }
  };
  check();
  // Rows are in pre-order, so rows[1] is item 1 and rows[2] its nested item 5. The second decision
  // therefore lies inside the element the first one took from remote, and the rows must still
  // agree with the texts.
  const std::vector<TreeRow> rows = c.rows();
  ASSERT_FALSE(c.session->Resolve(NodeDecision{rows[1].basis().ID, "take-remote", ""}).second);
  check();
  ASSERT_FALSE(c.session->Resolve(NodeDecision{rows[2].basis().ID, "xml", "<item id='5'>new</item>"}).second);
  check();
}

TEST(ReviewTree, TreeServesOneLevel) {
  Compared c("<list><item id='1'><item id='5'/></item></list>", "<list><item id='1'><item id='5'/></item></list>",
             "<list><item id='1'><item id='5'/></item></list>");
  // The empty ID asks for the level above the tree, which holds just the root; any other ID asks
  // for the children of that node.
  auto top = c.session->Tree("");
  ASSERT_TRUE(top.has_value());
  ASSERT_EQ(top->size(), 1u);
  EXPECT_EQ((*top)[0].basis().ID, "root");
  EXPECT_EQ((*top)[0].basis().Children.size(), 1u);
  auto level = c.session->Tree("root");
  ASSERT_TRUE(level.has_value());
  ASSERT_EQ(level->size(), 1u);
  EXPECT_TRUE((*level)[0].basis().HasChildren);
  // The inner call lists the children of item 1, and the outer one asks for those of item 5. A
  // node without children gives an empty list, not an error, which is kept for unknown IDs.
  auto leaf = c.session->Tree((*c.session->Tree((*level)[0].basis().ID))[0].basis().ID);
  ASSERT_TRUE(leaf.has_value());
  EXPECT_TRUE(leaf->empty());
  EXPECT_EQ(c.session->Tree("nope").error().message, "ветвь не найдена");
}

TEST(ReviewTree, RefusedBeforeAComparison) {
  SessionFiles files("<list/>", "<list/>", "<list/>", keyedItems());
  auto s = Session::New(files.options);
  // Opening a session succeeds without comparing. Tree and Navigation then name the missing step,
  // while Node reports even the root as not found.
  ASSERT_TRUE(s.has_value()) << s.error().message;
  EXPECT_EQ((*s)->Tree("").error().message, "сначала выполните сравнение");
  EXPECT_EQ((*s)->Navigation().error().message, "сначала выполните сравнение");
  EXPECT_EQ((*s)->Node("root").error().message, "узел не найден");
}

TEST(NodeDetail, SidesResultAndDecisionAsStandaloneXML) {
  Compared c("<list xmlns:x='u'><x:item id='1'>a</x:item><item id='2'/></list>",
             "<list xmlns:x='u'><x:item id='1'>b</x:item></list>",
             "<list xmlns:x='u'><x:item id='1'>a</x:item><item id='2'/></list>");
  std::string itemID, goneID;
  // Both IDs are looked up by label, which works because the prefix keeps "x:item" and "item"
  // apart.
  for (const TreeRow& r : c.rows()) {
    if (r.basis().Name == "x:item") itemID = r.basis().ID;
    if (r.basis().Name == "item") goneID = r.basis().ID;
  }
  auto item = c.session->Node(itemID);
  ASSERT_TRUE(item.has_value());
  // The prefix x is declared on the list, outside this element, so the declaration is added after
  // its own attributes to let the text be parsed alone.
  EXPECT_EQ(item->XML[0], "<x:item id='1' xmlns:x='u'>a</x:item>");
  EXPECT_EQ(item->ResultXML, "<x:item id='1' xmlns:x='u'>b</x:item>");
  EXPECT_TRUE(item->ResultPresent);
  EXPECT_FALSE(item->Decision.has_value());
  auto gone = c.session->Node(goneID);
  ASSERT_TRUE(gone.has_value());
  // Local deleted item 2 and remote left it as in base, so the deletion stands in the result. The
  // node keeps its row and its detail, with empty text where it is absent.
  EXPECT_EQ(gone->Present, (std::array<bool, 3>{true, false, true}));
  EXPECT_EQ(gone->XML[1], "");
  EXPECT_FALSE(gone->ResultPresent);
  EXPECT_EQ(gone->ResultXML, "");
  ASSERT_FALSE(c.session->Resolve(NodeDecision{itemID, "take-remote", ""}).second);
  item = c.session->Node(itemID);
  ASSERT_TRUE(item.has_value() && item->Decision.has_value());
  // The decision was given as "take-remote" without XML. It is kept as "remote" with the text of
  // the element taken, again with the namespace declared on it.
  EXPECT_EQ(*item->Decision, (NodeDecision{itemID, "remote", "<x:item id='1' xmlns:x='u'>a</x:item>"}));
  EXPECT_EQ(c.session->Node("nope").error().message, "узел не найден");
}

TEST(NodeDetail, ConflictLinesCoverTheConflictElementOrTheWholeText) {
  const char* base = "<list>\n<item id='1'>\n<item id='2'>\na\n</item>\n</item>\n</list>";
  const char* local = "<list>\n<item id='1'>\n<item id='2'>\nb\n</item>\n</item>\n</list>";
  const char* remote = "<list>\n<item id='1'>\n<item id='2'>\nc\n</item>\n</item>\n</list>";
  Compared c(base, local, remote);
  const std::vector<TreeRow> rows = c.rows();
  ASSERT_EQ(rows.size(), 3u);
  ASSERT_TRUE(rows[2].Conflict);
  auto root = c.session->Node("root");
  ASSERT_TRUE(root.has_value());
  for (const std::vector<LineRange>& side : root->ConflictLines) {
    // Item 2 starts on the third line of the list's text, index 2, and its end tag is on index 4,
    // so the half-open range is 2 to 5. All three versions have the same line layout.
    EXPECT_EQ(side, (std::vector<LineRange>{{2, 5}}));
  }
  // Asked for the conflict node itself: its whole text.
  auto inner = c.session->Node(rows[2].basis().ID);
  ASSERT_TRUE(inner.has_value());
  // Lines count from the start of the node's own text, which has three lines here: start tag,
  // character data and end tag.
  EXPECT_EQ(inner->ConflictLines[0], (std::vector<LineRange>{{0, 3}}));
}

TEST(NodeDetail, ConflictOnAnAncestorCoversEveryLine) {
  // Both sides add different second children under item 1: the conflict is
  // on item 1, an ancestor of item 2.
  Compared c("<list><item id='1'>\n<item id='2'>\nx\n</item>\n</item></list>",
             "<list><item id='1' a='1'>\n<item id='2'>\nx\n</item>\n</item></list>",
             "<list><item id='1' a='2'>\n<item id='2'>\nx\n</item>\n</item></list>");
  const std::vector<TreeRow> rows = c.rows();
  // Local sets a to '1' and remote to '2' on item 1, while item 2 is the same in all three
  // versions, so the conflict falls on the outer item at rows[1].
  ASSERT_TRUE(rows[1].Conflict);
  auto inner = c.session->Node(rows[2].basis().ID);
  ASSERT_TRUE(inner.has_value());
  // Item 2 has no conflict of its own, but it lies inside the element that has one, so all three
  // of its lines are covered.
  EXPECT_EQ(inner->ConflictLines[1], (std::vector<LineRange>{{0, 3}}));
}

// Every node's detail after the steps, by ID.
std::map<std::string, NodeDetail> detailsAfter(const std::string& prolog, const char* base, const char* local,
                                               const char* remote,
                                               const std::vector<std::pair<std::string, std::string>>& steps) {
  // The same prolog goes before all three texts, so one call runs wholly under one encoding.
  Compared c(prolog + base, prolog + local, prolog + remote);
  std::map<std::string, NodeDetail> out;
  if (!c.session) return out;
  for (const auto& [name, choice] : steps) {
    // The label is looked up again for each step and names its first row. With two rows labelled
    // "item", a step decides the earlier one.
    auto error = c.session->Resolve(NodeDecision{c.row(name).basis().ID, choice, ""}).second;
    EXPECT_FALSE(error) << name << ": " << error->message;
  }
  for (const TreeRow& r : c.rows()) {
    auto d = c.session->Node(r.basis().ID);
    EXPECT_TRUE(d.has_value()) << d.error().message;
    if (d) out.emplace(r.basis().ID, *d);
  }
  return out;
}

// A UTF-8 document's details are cut from its text by the places kept with
// the nodes; another encoding's are written from its tree. Both must show
// the same.
TEST(NodeDetail, TheSameFromTheTextAsFromTheTree) {
  struct Case {
    const char* title;
    const char* base;
    const char* local;
    const char* remote;
    std::vector<std::pair<std::string, std::string>> steps;
  };
  // The cases cover what could set the two ways apart: ranges of nested conflicts, a result
  // rebuilt by a decision, declarations inherited from above, and markup that must come out
  // exactly as written.
  const std::vector<Case> cases = {
      {"nested conflicts and one on an ancestor",
       "<list>\n<item id='1'>\n<item id='2'>\na\n</item>\n</item>\n<item id='3' v='0'/>\n</list>",
       "<list>\n<item id='1' a='1'>\n<item id='2'>\nb\n</item>\n</item>\n<item id='3' v='1'/>\n</list>",
       "<list>\n<item id='1' a='2'>\n<item id='2'>\nc\n</item>\n</item>\n<item id='3' v='2'/>\n</list>",
       {}},
      {"after a decision",
       "<list>\n<item id='1'>a</item>\n<item id='2'>x</item>\n</list>",
       "<list>\n<item id='1'>b</item>\n</list>",
       "<list>\n<item id='1'>c</item>\n<item id='2'>y</item>\n</list>",
       {{"item", "take-remote"}}},
      {"namespaces declared above",
       "<list xmlns:x='u'>\n<x:item id='1'>a</x:item>\n<item id='2'><x:item id='3'/></item>\n</list>",
       "<list xmlns:x='u'>\n<x:item id='1'>b</x:item>\n<item id='2'><x:item id='3' v='l'/></item>\n</list>",
       "<list xmlns:x='u'>\n<x:item id='1'>c</x:item>\n<item id='2'><x:item id='3' v='r'/></item>\n</list>",
       {}},
      {"self-closing, comments and character data",
       "<list><!-- c --><item id='1'><![CDATA[<a>]]></item><item id='2'/></list>",
       "<list><!-- c --><item id='1'><![CDATA[<b>]]></item><item id='2' v='l'/></list>",
       "<list><!-- c --><item id='1'><![CDATA[<c>]]></item><item id='2' v='r'/></list>",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const auto fromText = detailsAfter("<?xml version='1.0' encoding='UTF-8'?>\n", c.base, c.local, c.remote, c.steps);
    // Only the declared encoding differs. The texts are plain ASCII, so their bytes mean the same
    // in both encodings, and a difference in the details can come only from the way they were
    // produced.
    const auto fromTree =
        detailsAfter("<?xml version='1.0' encoding='windows-1251'?>\n", c.base, c.local, c.remote, c.steps);
    // With equal sizes, finding every ID of one map in the other proves that both hold the same
    // nodes; at() throws if one is missing.
    ASSERT_EQ(fromText.size(), fromTree.size());
    for (const auto& [id, d] : fromText) {
      SCOPED_TRACE(d.Name);
      const NodeDetail& t = fromTree.at(id);
      EXPECT_EQ(d.XML, t.XML);
      EXPECT_EQ(d.Present, t.Present);
      EXPECT_EQ(d.ResultXML, t.ResultXML);
      EXPECT_EQ(d.ResultPresent, t.ResultPresent);
      EXPECT_EQ(d.ConflictLines, t.ConflictLines);
      EXPECT_EQ(d.Decision, t.Decision);
    }
  }
}

TEST(ReviewJSON, RowKeysInOrderEmptyListsAsNull) {
  RowBasis b;
  b.ID = "root";
  b.Name = "list";
  b.Key = "/{}list";
  b.Values = {std::make_shared<const TreeValue>(TreeValue{{{"a", "<&>"}, {"b", "2"}}, "t"}), nullptr, nullptr};
  TreeRow r;
  // The basis has no parent and no children, which the page receives as an empty Parent text and
  // null Children.
  r.Basis = std::make_shared<const RowBasis>(b);
  EXPECT_EQ(base::DumpJSON(ToJSON(r)),
            "{\"Origin\":[false,false],\"HasDecision\":false,\"ID\":\"root\",\"Parent\":\"\",\"Name\":\"list\","
            "\"Key\":\"/{}list\",\"Values\":[{\"Attributes\":{\"a\":\"\\u003c\\u0026\\u003e\",\"b\":\"2\"},"
            "\"Text\":\"t\"},null,null],\"HasChildren\":false,\"Changed\":false,\"Several\":false,"
            "\"Conflict\":false,"
            "\"Resolved\":false,\"Children\":null,\"Result\":null,\"Take\":[false,false]}");
  NodeDetail d;
  d.ID = "root";
  // Only local has a range. The outer list keeps its three places, so the page can still tell the
  // sides apart by position.
  d.ConflictLines[1] = {{0, 2}};
  EXPECT_EQ(base::DumpJSON(ToJSON(d)),
            "{\"ID\":\"root\",\"Name\":\"\",\"XML\":[\"\",\"\",\"\"],\"Present\":[false,false,false],"
            "\"Decision\":null,\"ResultXML\":\"\",\"ResultPresent\":false,\"ConflictLines\":[null,[[0,2]],null]}");
}

TEST(DecisionJSON, StrictDecoding) {
  struct Case {
    const char* name;
    const char* json;
    const char* error;  // empty: accepted
  };
  const Case cases[] = {
      {"all fields", R"({"ID":"root","Choice":"xml","XML":"<a/>"})", ""},
      {"missing fields stay empty", R"({"ID":"root"})", ""},
      {"unknown key", R"({"ID":"root","Extra":1})", "json: unknown field \"Extra\""},
      {"wrong type", R"({"ID":7})", "json: field \"ID\" must be a string"},
      {"not an object", R"(["root"])", "json: expected object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto j = base::ParseJSON(c.json);
    // Every input is well-formed JSON, so a refusal below comes from DecisionFromJSON and not from
    // the parser.
    ASSERT_TRUE(j.has_value());
    auto d = DecisionFromJSON(*j);
    // An accepted decision compares as the empty text, so one check serves both outcomes and also
    // pins the exact message.
    EXPECT_EQ(d ? "" : d.error().message, c.error);
  }
  auto d = DecisionFromJSON(*base::ParseJSON(R"({"ID":"root","Choice":"xml","XML":"<a/>"})"));
  EXPECT_EQ(*d, (NodeDecision{"root", "xml", "<a/>"}));
  // Writing the decision back keeps the order of the fields and escapes the angle brackets of its
  // XML, so the text differs from the input but stands for the same value.
  EXPECT_EQ(base::DumpJSON(ToJSON(*d)), R"({"ID":"root","Choice":"xml","XML":"\u003ca/\u003e"})");
}

}  // namespace
}  // namespace tarnel::interactive
