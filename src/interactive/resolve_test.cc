// Decisions and undo beyond the fixtures: the undo list's bound, changes
// that add no undo entry, refusals, and Close during a long comparison.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "interactive/session.h"
#include "support/rules_builders.h"
#include "support/session_files.h"

namespace tarnel::interactive {
namespace {

using tarnel::testing::MakeRule;
using tarnel::testing::OneProfileDatabase;
using tarnel::testing::SessionFiles;

// The single rule keys item by its id attribute, which gives each item a node ID of its own. The
// tests need that, because Resolve refuses every choice but reset on an ID that several elements
// share.
rules::Database keyedItems() { return OneProfileDatabase("list", {MakeRule("item", "attribute", {"id"})}); }

// Both sides move v away from a, local to b and remote to c, in both items. The comparison
// therefore starts with two conflicts, one for each item, and the counts below rely on that.
const char kBase[] = "<list><item id='1' v='a'/><item id='2' v='a'/></list>";
const char kLocal[] = "<list><item id='1' v='b'/><item id='2' v='b'/></list>";
const char kRemote[] = "<list><item id='1' v='c'/><item id='2' v='c'/></list>";

// A session that has already been compared. The files are declared before the session because the
// constructor opens the session from files.options; members are built in this order and destroyed
// in reverse.
struct Conflicting {
  SessionFiles files{kBase, kLocal, kRemote, keyedItems()};
  std::unique_ptr<Session> session;
  std::vector<std::string> ids;  // root, item 1, item 2

  // The checks here are EXPECT, since ASSERT returns from the function and cannot be used in a
  // constructor. When opening fails, session stays null and ids stays empty, so a test that must
  // not go on asserts the size of ids first.
  Conflicting() {
    auto s = Session::New(files.options);
    EXPECT_TRUE(s.has_value()) << s.error().message;
    if (!s) return;
    session = std::move(*s);
    EXPECT_FALSE(session->Compare().second);
    auto rows = session->Navigation();
    EXPECT_TRUE(rows.has_value());
    if (rows) {
      // Navigation lists the tree from the root down, so the position in ids is the row number
      // passed to resolve and choiceOf: 0 is the root, 1 and 2 are the items.
      for (const TreeRow& r : *rows) ids.push_back(r.basis().ID);
    }
  }

  // Returns the error alone, so that ASSERT_FALSE(c.resolve(...)) reads as "the decision was
  // accepted". The XML is empty, which suits the choices that take a side and the reset.
  std::optional<base::Error> resolve(int row, const char* choice) {
    return session->Resolve(NodeDecision{ids[static_cast<size_t>(row)], choice, ""}).second;
  }

  // Reads back what was stored, which differs from what was asked: Resolve cuts the first five
  // characters of take-local, leaving local, and a decision folded into an ancestor is stored
  // there as xml. An undecided node gives an empty string.
  std::string choiceOf(int row) {
    auto d = session->Node(ids[static_cast<size_t>(row)]);
    return d && d->Decision ? d->Decision->Choice : "";
  }
};

TEST(Undo, KeepsTheLatestHundredChanges) {
  Conflicting c;
  ASSERT_EQ(c.ids.size(), 3u);
  // 101 changes, alternating the side; the first one's earlier map (no
  // decisions) is dropped.
  for (int i = 0; i < 101; i++) ASSERT_FALSE(c.resolve(1, i % 2 == 0 ? "take-local" : "take-remote"));
  // The counter runs from 0 to 100 and even values take local, so the last of the 101 changes is
  // local.
  EXPECT_EQ(c.choiceOf(1), "local");
  int undone = 0;
  while (c.session->Undo().first.CanUndo) undone++;
  // The loop counts only the undos after which another is possible. The one that empties the list
  // ends it uncounted, so 99 are counted and one is added.
  EXPECT_EQ(undone + 1, 100);
  EXPECT_EQ(c.choiceOf(1), "local");  // the state after the first change
  auto [state, error] = c.session->Undo();
  EXPECT_FALSE(error);  // nothing left to undo is no error
  // With an empty list, travel returns before touching the decisions, so the map left by the first
  // change stays in force.
  EXPECT_EQ(state.Decisions, 1);
}

// An undo entry is added only when the new map differs by value from the old one. The maps are
// separate objects after each call, so comparing pointers would add an entry every time.
TEST(Undo, ChangesThatLeaveTheDecisionsAloneAddNoEntry) {
  Conflicting c;
  ASSERT_FALSE(c.resolve(1, "reset"));  // nothing to reset, still recomputed
  EXPECT_FALSE(c.session->Undo().first.CanUndo);
  ASSERT_FALSE(c.resolve(1, "take-remote"));
  ASSERT_FALSE(c.resolve(1, "take-remote"));
  // Without the take- prefix the choice reaches the same side lookup and is stored as remote with
  // the same text and one step, so the map equals the one before it.
  ASSERT_FALSE(c.resolve(1, "remote"));  // stored alike
  auto [state, error] = c.session->Undo();
  EXPECT_FALSE(error);
  // Three accepted calls left a single entry: one undo empties the list and brings back the map
  // without decisions, and with it both conflicts.
  EXPECT_FALSE(state.CanUndo);
  EXPECT_EQ(state.Decisions, 0);
  EXPECT_EQ(state.Conflicts.size(), 2u);
}

TEST(Redo, TakesBackWhatWasUndoneUntilTheNextDecision) {
  Conflicting c;
  ASSERT_FALSE(c.resolve(1, "take-local"));
  ASSERT_FALSE(c.resolve(2, "take-remote"));
  // Two decisions fill only the undo list, so Redo has nothing to take and returns the current
  // state without an error.
  EXPECT_FALSE(c.session->Redo().first.CanRedo) << "nothing undone yet";
  auto [undone, error] = c.session->Undo();
  ASSERT_FALSE(error);
  EXPECT_TRUE(undone.CanRedo);
  EXPECT_EQ(c.choiceOf(2), "");
  // Redo is the same step as Undo with the two lists exchanged: the map it leaves goes back on the
  // undo list, which is why CanUndo holds afterwards.
  auto [redone, failure] = c.session->Redo();
  ASSERT_FALSE(failure);
  EXPECT_EQ(c.choiceOf(2), "remote");
  EXPECT_EQ(redone.Decisions, 2);
  EXPECT_FALSE(redone.CanRedo);
  EXPECT_TRUE(redone.CanUndo);

  // A decision after an undo ends what could be redone.
  ASSERT_FALSE(c.session->Undo().second);
  // The map changes from item 1 local to item 1 remote, so Resolve clears the redo list. Otherwise
  // the Redo below would bring back a map with item 1 still local and lose this decision.
  ASSERT_FALSE(c.resolve(1, "take-remote"));
  auto [after, none] = c.session->Redo();
  EXPECT_FALSE(none);
  EXPECT_EQ(c.choiceOf(2), "");
  EXPECT_EQ(c.choiceOf(1), "remote");
  EXPECT_FALSE(after.CanRedo);
}

// A decision below a decided node is folded into that node's entry, yet the
// user made it: the count follows the user's steps, back and forth.
TEST(Decisions, CountTheStepsFoldedIntoAnAncestor) {
  Conflicting c;
  // The root's entry starts with one step. Each decision on an item then finds the root decided
  // above it, rewrites the root's text and stores it with one step more, so the steps go 1, 2, 3
  // while the map keeps one entry.
  ASSERT_FALSE(c.resolve(0, "take-local"));
  ASSERT_FALSE(c.resolve(1, "take-remote"));
  auto [three, error] = c.session->Resolve(NodeDecision{c.ids[2], "take-remote", ""});
  ASSERT_FALSE(error);
  EXPECT_EQ(c.choiceOf(0), "xml");  // one entry holds all three
  EXPECT_EQ(three.Decisions, 3);
  // The step count is part of the stored decision, so restoring an older map restores its count
  // too: 2 after the undo and 3 after the redo.
  EXPECT_EQ(c.session->Undo().first.Decisions, 2);
  EXPECT_EQ(c.session->Redo().first.Decisions, 3);
  // Taking back the ancestor's decision leaves nothing decided.
  auto [reset, failure] = c.session->Resolve(NodeDecision{c.ids[0], "reset", ""});
  ASSERT_FALSE(failure);
  // The reset names the root itself, which has no ancestor, so the whole entry is erased with its
  // three steps. On an item it would be refused while the root is decided.
  EXPECT_EQ(reset.Decisions, 0);
  EXPECT_EQ(c.session->Undo().first.Decisions, 3);
}

// A reset takes back its node's decision alone; a decision on a node above
// replaces those below it, which then count no more.
TEST(Decisions, AResetOrADecisionAboveTakesDecisionsBack) {
  Conflicting c;
  ASSERT_FALSE(c.resolve(1, "take-local"));
  ASSERT_FALSE(c.resolve(2, "take-remote"));
  auto [state, error] = c.session->Resolve(NodeDecision{c.ids[1], "reset", ""});
  ASSERT_FALSE(error);
  EXPECT_EQ(state.Decisions, 1);
  ASSERT_FALSE(c.resolve(1, "take-local"));
  auto [above, failure] = c.session->Resolve(NodeDecision{c.ids[0], "take-remote", ""});
  ASSERT_FALSE(failure);
  // Taking a side for the root erases the entries of both items and stores a new one with a single
  // step. Only folding downwards adds to the count; replacing from above starts it again.
  EXPECT_EQ(above.Decisions, 1);
}

TEST(Resolve, Refusals) {
  Conflicting c;
  // No node has this ID, so the lookup fails before the choice is looked at.
  EXPECT_EQ(c.session->Resolve(NodeDecision{"0123456789abcdef01234567", "take-local", ""}).second->message,
            "узел не найден");
  // The state comes back with the error, unchanged.
  auto [state, error] = c.session->Resolve(NodeDecision{c.ids[1], "theirs", ""});
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message, "неизвестное решение");
  EXPECT_EQ(state.Conflicts.size(), 2u);
  EXPECT_EQ(state.Decisions, 0);

  // A second session, opened but not compared: the phase is checked before the node, so even the
  // existing ID root gets the message about comparing first.
  SessionFiles files(kBase, kLocal, kRemote, keyedItems());
  auto fresh = Session::New(files.options);
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ((*fresh)->Resolve(NodeDecision{"root", "take-local", ""}).second->message, "сначала выполните сравнение");
  EXPECT_EQ((*fresh)->Undo().second->message, "сначала выполните сравнение");
  (*fresh)->Close();
  EXPECT_EQ((*fresh)->Compare().second->message, "операция завершена");
  c.session->Close();
  // Resolve and Undo test for a closed session together with the phase, so a session that was
  // compared and then closed gives the same message as one never compared.
  EXPECT_EQ(c.resolve(1, "take-local")->message, "сначала выполните сравнение");
  EXPECT_EQ(c.session->Undo().second->message, "сначала выполните сравнение");
}

// Two key-less groups, matched by content and order, share one node ID.
// Local changes both. Every decision on the shared
// row or below it is refused before it is stored, the result stays the
// merge's, and a decision on the parent still settles the place.
TEST(Resolve, RefusedWhereOneIDStandsForSeveralSiblings) {
  SessionFiles f("<p><g><a>1</a></g><g><b>2</b></g></p>", "<p><g><a>1L</a></g><g><b>2L</b></g></p>",
                 "<p><g><a>1</a></g><g><b>2</b></g></p>", testing::EmptyDatabase());
  f.options.Relaxed = true;
  auto s = Session::New(f.options);
  ASSERT_TRUE(s.has_value()) << s.error().message;
  Session& session = **s;
  ASSERT_FALSE(session.Compare().second);
  auto rows = session.Navigation();
  ASSERT_TRUE(rows.has_value()) << rows.error().message;
  std::vector<std::string> shared;
  for (const TreeRow& r : *rows) {
    // Every row but the root is expected to be flagged, including a and b, which occur once each:
    // they lie below the shared row, so their place is just as ambiguous.
    const bool several = r.basis().Name != "p";
    EXPECT_EQ(r.basis().Several, several) << r.basis().Name;
    if (several) {
      EXPECT_EQ(r.Take, (std::array<bool, 2>{false, false})) << r.basis().Name;
      shared.push_back(r.basis().ID);
    }
  }
  ASSERT_EQ(shared.size(), 3u);  // one row for both groups, with a and b below it
  for (const std::string& id : shared) {
    for (const char* choice : {"take-local", "take-remote", "base", "xml"}) {
      // The XML sent along is well formed, so the refusal of xml comes from the shared ID and not
      // from parsing.
      auto [state, error] = session.Resolve(NodeDecision{id, choice, "<g/>"});
      ASSERT_TRUE(error.has_value()) << choice;
      EXPECT_EQ(error->message,
                "узел объединяет несколько одноимённых элементов, сопоставленных по содержимому: примите решение для "
                "родительского узла")
          << choice;
      EXPECT_EQ(state.Decisions, 0) << choice;
    }
    // Reset is let through on a shared ID. Nothing was stored, so it erases nothing and adds no
    // undo entry.
    EXPECT_FALSE(session.Resolve(NodeDecision{id, "reset", ""}).second);
  }
  auto root = session.Node("root");
  ASSERT_TRUE(root.has_value()) << root.error().message;
  EXPECT_EQ(root->ResultXML, "<p><g><a>1L</a></g><g><b>2L</b></g></p>");

  ASSERT_FALSE(session.Resolve(NodeDecision{"root", "take-remote", ""}).second);
  ASSERT_TRUE(session.Save("merged").has_value());
  // Remote is the same as the base here, so taking it for the root drops both of local's changes,
  // 1L and 2L.
  EXPECT_EQ(testing::ReadText(f.options.Output), "<p><g><a>1</a></g><g><b>2</b></g></p>");
}

TEST(Compare, RefusedInTheRulesModeAndWithoutReadyRules) {
  SessionFiles rulesMode(kBase, kLocal, kRemote, keyedItems(), "rules");
  auto s = Session::New(rulesMode.options);
  ASSERT_TRUE(s.has_value()) << s.error().message;
  EXPECT_EQ((*s)->Compare().second->message, "открыт режим редактирования правил");

  // Two items that nothing tells apart and no rule can be learned for.
  const char* same = "<list><z/><z/></list>";
  // All three sides are identical, so the refusal comes from the missing rule alone, not from any
  // difference to merge.
  SessionFiles unready(same, same, same, OneProfileDatabase("list", {}));
  auto u = Session::New(unready.options);
  ASSERT_TRUE(u.has_value()) << u.error().message;
  EXPECT_EQ((*u)->Compare().second->message, "сначала настройте все недостающие правила");
}

TEST(Compare, AgainKeepsTheDecisionsAndListsConflictsInTreeOrder) {
  // Item 2 stands before item 1 and has two conflicting attributes. Tree order therefore gives v,
  // w, v, while sorting by id would give v, v, w.
  SessionFiles files("<list><item id='2' v='a' w='a'/><item id='1' v='a'/></list>",
                     "<list><item id='2' v='b' w='b'/><item id='1' v='b'/></list>",
                     "<list><item id='2' v='c' w='c'/><item id='1' v='c'/></list>", keyedItems());
  auto s = Session::New(files.options);
  ASSERT_TRUE(s.has_value());
  auto [state, error] = (*s)->Compare();
  ASSERT_FALSE(error);
  std::vector<std::string> reasons;
  for (const merge::Conflict& c : state.Conflicts) reasons.push_back(c.Reason);
  EXPECT_EQ(reasons,
            (std::vector<std::string>{"attribute changed differently: {}v", "attribute changed differently: {}w",
                                      "attribute changed differently: {}v"}));
  // The first conflict belongs to item 2. Taking local settles both v and w there, so only the
  // conflict of item 1 is left after comparing again.
  const std::string first = state.Conflicts[0].TargetID;
  ASSERT_FALSE((*s)->Resolve(NodeDecision{first, "take-local", ""}).second);
  auto again = (*s)->Compare();
  ASSERT_FALSE(again.second);
  EXPECT_EQ(again.first.Decisions, 1);
  EXPECT_EQ(again.first.Conflicts.size(), 1u);
  EXPECT_TRUE(again.first.CanUndo);
}

// A chain as deep as the parser allows, with a decision at its bottom:
// rebuilding the way down, the review rows and the detail all walk it.
// A UTF-8 side whose decisions only replace or add elements is rewritten
// from its text; any other encoding goes through the parsed tree. The same
// ASCII documents in either encoding must give the same result.
TEST(Resolve, TheTextRewriteAgreesWithTheTreeRewrite) {
  // One decision of a case. The row is found by its label because node IDs are not known in
  // advance; xml matters only when the choice is xml.
  struct Step {
    const char* name;  // the row's label
    const char* choice;
    const char* xml;
  };
  struct Case {
    const char* title;
    const char* base;
    const char* local;
    const char* remote;
    // Applied in order, each on the result of those before it. In the second case c is taken
    // before b, so the later element has to be placed ahead of one already added.
    std::vector<Step> steps;
  };
  // The documents carry no declaration, as the test puts one in front for each encoding. The typed
  // text of two spaces in the third case stands for removing the element.
  const Case cases[] = {
      {"a conflict taken from remote, in place",
       "<list>\n  <item id='1' name='a' v='0'/>\n  <item id='2' name='b'/>\n</list>",
       "<list>\n  <item id='1' name='a' v='1'/>\n  <item id='2' name='b'/>\n</list>",
       "<list>\n  <item id='1' name='a' v='2'>\n    <item id='5' name='e'/>\n  </item>\n  <item id='2' "
       "name='b'/>\n</list>",
       {{"item · a", "take-remote", ""}}},
      {"two additions of remote taken into a parent the others have",
       "<list>\n  <g id='1' name='g'>\n    <item id='1' name='a'/>\n  </g>\n</list>",
       "<list>\n  <g id='1' name='g' x='l'>\n    <item id='1' name='a'/>\n  </g>\n</list>",
       "<list>\n  <g id='1' name='g' x='r'>\n    <item id='2' name='b'/>\n    <item id='1' name='a'/>\n"
       "    <item id='3' name='c'/>\n  </g>\n</list>",
       {{"item · c", "take-remote", ""}, {"item · b", "take-remote", ""}}},
      {"an element removed and one typed",
       "<list><item id='1' name='a'/><item id='2' name='b' v='0'/></list>",
       "<list><item id='1' name='a' v='l'/><item id='2' name='b' v='1'/></list>",
       "<list><item id='1' name='a' v='r'/><item id='2' name='b' v='2'/></list>",
       {{"item · a", "xml", "  "}, {"item · b", "xml", "<item id='2' name='b' v='typed'>\n  text\n</item>"}}},
      {"an addition into a parent that is empty on the other sides",
       "<list><g id='1' name='g'/></list>",
       "<list><g id='1' name='g' x='l'/></list>",
       "<list><g id='1' name='g' x='r'><item id='9' name='z'/></g></list>",
       {{"item · z", "take-remote", ""}}},
      {"an addition below a parent only remote has",
       "<list><item id='1' name='a'/></list>",
       "<list><item id='1' name='a' v='l'/></list>",
       "<list><item id='1' name='a' v='r'/><g id='2' name='g'><item id='7' name='q'/></g></list>",
       {{"item · q", "take-remote", ""}}},
  };
  rules::Database db =
      OneProfileDatabase("list", {MakeRule("item", "attribute", {"id"}), MakeRule("g", "attribute", {"id"})});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::array<std::string, 2> results;
    for (size_t encoding = 0; encoding < 2; encoding++) {
      // Only the declared encoding differs between the two runs. ASCII text has the same bytes in
      // UTF-8 and windows-1251, so any difference in the results comes from the way the text is
      // rewritten.
      const std::string declaration =
          std::string("<?xml version='1.0' encoding='") + (encoding == 0 ? "UTF-8" : "windows-1251") + "'?>\n";
      SessionFiles files(declaration + c.base, declaration + c.local, declaration + c.remote, db);
      auto s = Session::New(files.options);
      ASSERT_TRUE(s.has_value()) << s.error().message;
      Session& session = **s;
      ASSERT_FALSE(session.Compare().second);
      for (const Step& step : c.steps) {
        std::string id;
        // The rows are read again for each step, since the decision before it made the session
        // compare anew.
        const std::vector<TreeRow> rows = session.Navigation().value();
        for (const TreeRow& r : rows) {
          if (r.basis().Name == step.name) id = r.basis().ID;
        }
        ASSERT_FALSE(id.empty()) << step.name;
        auto error = session.Resolve(NodeDecision{id, step.choice, step.xml}).second;
        ASSERT_FALSE(error) << step.name << ": " << error->message;
      }
      auto root = session.Node("root");
      ASSERT_TRUE(root.has_value());
      results[encoding] = root->ResultXML;
    }
    EXPECT_EQ(results[0], results[1]);
    // Two empty results would also be equal, so this makes sure that there was something to
    // compare.
    EXPECT_NE(results[0], "");
  }
}

TEST(Resolve, AtTheBottomOfTheDeepestDocument) {
  auto chain = [](const char* leaf) {
    std::string out;
    // The leaf is the last level, so there is one wrapper fewer than the limit: with a limit of 4,
    // three d elements and the item. That is also why the number of rows below equals the limit.
    for (int i = 0; i < xmltree::kMaxDepth - 1; i++) out += "<d>";
    out += leaf;
    for (int i = 0; i < xmltree::kMaxDepth - 1; i++) out += "</d>";
    return out;
  };
  SessionFiles files(chain("<item id='1'>a</item>"), chain("<item id='1'>b</item>"), chain("<item id='1'>c</item>"),
                     OneProfileDatabase("d", {MakeRule("item", "attribute", {"id"})}));
  auto s = Session::New(files.options);
  ASSERT_TRUE(s.has_value()) << s.error().message;
  auto [state, error] = (*s)->Compare();
  ASSERT_FALSE(error) << error->message;
  ASSERT_EQ(state.Conflicts.size(), 1u);
  const std::string item = state.Conflicts[0].TargetID;
  auto resolved = (*s)->Resolve(NodeDecision{item, "take-remote", ""});
  ASSERT_FALSE(resolved.second) << resolved.second->message;
  EXPECT_TRUE(resolved.first.Conflicts.empty());
  auto rows = (*s)->Navigation();
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(rows->size(), static_cast<size_t>(xmltree::kMaxDepth));
  auto root = (*s)->Node("root");
  ASSERT_TRUE(root.has_value());
  EXPECT_NE(root->ResultXML.find("<item id='1'>c</item>"), std::string::npos);
  // To find the decisions this one replaces, Resolve walks up from the decided item through all
  // its ancestors to the root. The item's entry is erased, leaving one decision.
  auto again = (*s)->Resolve(NodeDecision{"root", "take-local", ""});
  ASSERT_FALSE(again.second) << again.second->message;
  EXPECT_EQ(again.first.Decisions, 1);
}

// A document whose comparison takes a while.
std::string manyItems(char value) {
  std::string out = "<list>\n";
  // The number of items is what keeps the comparison running past the two short sleeps in the test
  // below. With far fewer it could finish before Close is called, and the check that it had not
  // would fail.
  for (int i = 0; i < 40000; i++) {
    out +=
        "  <item id='" + std::to_string(i) + "' v='" + value + "'><name>item " + std::to_string(i) + "</name></item>\n";
  }
  return out + "</list>\n";
}

// Close ends the session while a long comparison holds it, and a save that
// waited behind the comparison is cancelled.
TEST(SessionConcurrency, CloseReturnsWhileALongCompareHoldsTheSession) {
  SessionFiles files(manyItems('a'), manyItems('b'), manyItems('a'), keyedItems());
  auto s = Session::New(files.options);
  ASSERT_TRUE(s.has_value()) << s.error().message;
  Session& session = **s;
  std::atomic<bool> started{false}, finished{false};
  std::thread compare([&] {
    // Set before the call, so it shows only that the thread runs, not that Compare holds the
    // session yet. The sleep after the wait gives it time to get there.
    started = true;
    session.Compare();
    finished = true;
  });
  while (!started) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // A plain value written by the saving thread and read only after join, which makes the write
  // visible here. It needs no atomic, unlike the flags polled while the threads run.
  std::optional<std::string> saveError;
  std::atomic<bool> saving{false};
  std::thread save([&] {
    saving = true;
    auto saved = session.Save("merged");
    // A save that succeeds leaves an empty string, so it would show up as a mismatch with the
    // expected message.
    saveError = saved ? "" : saved.error().message;
  });
  while (!saving) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const int code = session.Close();
  // Read straight after Close and before the joins; once the comparing thread is joined the flag
  // is true in any case and would prove nothing.
  const bool finishedAtClose = finished;
  compare.join();
  save.join();
  EXPECT_EQ(code, 3);
  EXPECT_FALSE(finishedAtClose) << "Close waited for the comparison";
  EXPECT_EQ(saveError, "операция отменена");
  // The cancelled save must leave no merged text in the output.
  EXPECT_FALSE(testing::ReadText(files.options.Output).size() > 0);
}

}  // namespace
}  // namespace tarnel::interactive
