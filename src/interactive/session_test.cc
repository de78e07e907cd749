// Creating, reloading and closing a session, its state and the fingerprint
// of the rule files, on real files.
#include "interactive/session.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/crypto.h"
#include "fileutil/lock.h"
#include "rules/database.h"
#include "support/rules_builders.h"
#include "support/session_files.h"

namespace tarnel::interactive {
namespace {

using tarnel::testing::EmptyDatabase;
using tarnel::testing::MakeRule;
using tarnel::testing::OneProfileDatabase;
using tarnel::testing::ReadText;
using tarnel::testing::SessionFiles;
using tarnel::testing::TempDir;
using tarnel::testing::WriteRules;
using tarnel::testing::WriteText;

// Both items have distinct ids, so the id key from keyedItems tells them apart and a session on
// this text starts with a ready report. Passing it as base, local and remote gives three identical
// inputs.
const char kItems[] = "<list><item id='1'>a</item><item id='2'>b</item></list>";

// Items are matched by their id attribute, and the "*" rule matches the remaining elements by
// name. The tests that need a ready report without rule learning start from this database.
rules::Database keyedItems() {
  return OneProfileDatabase("list", {MakeRule("{}item", "attribute", {"id"}), MakeRule("*", "name")});
}

// Reports a failed start without ending the test, since a fatal assertion cannot be used in a
// function that returns a value. It then returns null, so each caller must check the pointer
// before using it.
std::unique_ptr<Session> open(const Options& options) {
  auto s = Session::New(options);
  EXPECT_TRUE(s.has_value()) << s.error().message;
  return s ? std::move(*s) : nullptr;
}

// Reads the state through MarshaledState, so the tests compare the JSON sent to the page and not
// the State struct. It waits for the session lock like any other operation.
base::Json stateOf(Session& s) {
  auto text = s.MarshaledState();
  EXPECT_TRUE(text.has_value());
  auto j = base::ParseJSON(*text);
  EXPECT_TRUE(j.has_value());
  return *j;
}

// Keeps the order in which the object lists its keys, so comparing with a literal vector catches a
// moved key as well as a missing or extra one.
std::vector<std::string> keysOf(const base::Json& j) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  return keys;
}

TEST(Revision, DigestsPathExistenceLengthAndBytesOfEachNamedFile) {
  TempDir dir;
  const std::string a = dir / "a.xml", missing = dir / "missing.xml";
  WriteText(a, "<x/>");
  auto got = Revision({a, "", missing});
  ASSERT_TRUE(got.has_value()) << got.error().message;
  // "<x/>" is 4 bytes, so a.xml contributes its path, ":true:4:" and the text. The missing file
  // still contributes its path with ":false:0:", so creating it later changes the revision. The
  // empty name between them adds nothing, not even separators.
  EXPECT_EQ(*got, base::Hex(base::Sha256(a + ":true:4:<x/>" + missing + ":false:0:")));
  EXPECT_EQ(got->size(), 64u);
  EXPECT_EQ(*Revision({a}), *Revision({a, ""}));
}

TEST(Revision, AnUnreadableFileIsAnError) {
  TempDir dir;
  // A directory exists but cannot be read as a file. Unlike a missing file, which is hashed as
  // absent, this must fail, or the fingerprint would stand for content nobody has read.
  auto got = Revision({dir.path()});
  ASSERT_FALSE(got.has_value());
  EXPECT_NE(got.error().message.find(dir.path()), std::string::npos) << got.error().message;
}

TEST(SessionState, DocumentSessionKeysInOrderWithEmptyListsAsNull) {
  SessionFiles f(kItems, kItems, kItems, keyedItems());
  auto s = open(f.options);
  ASSERT_NE(s, nullptr);
  const base::Json j = stateOf(*s);
  // State also has Database, AsText and CanRedo. None of them appears as a key in a fresh document
  // session, so a page reading them must accept their absence.
  EXPECT_EQ(keysOf(j), (std::vector<std::string>{"Options", "Root", "Report", "Revision", "Phase", "Conflicts",
                                                 "CanSave", "CanUndo", "Saved", "Changes", "Decisions"}));
  EXPECT_EQ(keysOf(j["Options"]),
            (std::vector<std::string>{"Mode", "Rules", "UserRules", "Base", "Local", "Remote", "Output"}));
  EXPECT_EQ(j["Options"]["Base"], f.options.Base);
  EXPECT_EQ(j["Root"], "{}list");
  EXPECT_EQ(j["Report"]["Ready"], true);
  EXPECT_EQ(j["Revision"], *Revision({f.options.Rules}));
  EXPECT_EQ(j["Phase"], "rules");
  EXPECT_TRUE(j["Conflicts"].is_null());
  EXPECT_EQ(j["CanSave"], false);
  EXPECT_EQ(j["CanUndo"], false);
  EXPECT_EQ(j["Saved"], false);
  EXPECT_EQ(j["Changes"], 0);
  EXPECT_EQ(j["Decisions"], 0);
}

TEST(SessionState, RootNameCarriesItsNamespaceInBraces) {
  // The prefix x must not reach the state: the root is named by its namespace URI and local name.
  // A root without a namespace keeps empty braces, as in "{}list" above.
  const char doc[] = "<x:list xmlns:x='urn:a'><x:item/></x:list>";
  SessionFiles f(doc, doc, doc, EmptyDatabase());
  auto s = open(f.options);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(stateOf(*s)["Root"], "{urn:a}list");
}

TEST(SessionState, MarkupCharactersAreEscapedInTheMarshaledText) {
  TempDir dir;
  // The markup characters come in through the rules path, which the state echoes under Options.
  // Rules mode without documents opens the standalone editor, so no inputs are needed.
  Options o{.Mode = "rules", .Rules = dir / "a<b>&c.xml"};
  auto s = open(o);
  ASSERT_NE(s, nullptr);
  auto text = s->MarshaledState();
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find("a\\u003cb\\u003e\\u0026c.xml"), std::string::npos) << *text;
  EXPECT_EQ(text->find_first_of("<>&"), std::string::npos) << *text;
}

TEST(SessionState, StandaloneEditorCreatesItsRulesFileAndSendsTheDatabase) {
  TempDir dir;
  // The directory "sub" does not exist yet, so the start has to create it as well as the file.
  Options o{.Mode = "rules", .Rules = dir / "sub/rules.xml"};
  auto s = open(o);
  ASSERT_NE(s, nullptr);
  const base::Json j = stateOf(*s);
  EXPECT_EQ(keysOf(j), (std::vector<std::string>{"Database", "Options", "Root", "Report", "Revision", "Phase",
                                                 "Conflicts", "CanSave", "CanUndo", "Saved", "Changes", "Decisions"}));
  EXPECT_EQ(j["Database"]["Version"], 1);
  EXPECT_EQ(j["Root"], "");
  EXPECT_TRUE(j["Report"].is_null());
  EXPECT_EQ(j["Phase"], "catalog");
  // The revision must be taken after the file is created. One taken earlier would hash the path as
  // ":false:0:" and would not match the file the editor is showing.
  EXPECT_EQ(j["Revision"], *Revision({o.Rules}));
  EXPECT_TRUE(rules::Load(o.Rules).has_value());
}

TEST(SessionNew, Failures) {
  TempDir dir;
  const std::string good = dir / "good.xml", bad = dir / "bad.xml", rulesFile = dir / "rules.xml";
  WriteText(good, kItems);
  // The list end tag arrives while item is still open, so the parser has to refuse this document.
  WriteText(bad, "<list><item></list>");
  WriteRules(rulesFile, keyedItems());
  const std::string notRules = dir / "not-rules.xml";
  WriteText(notRules, "<nothing/>");
  struct Case {
    std::string name;
    Options options;
    std::string prefix;
  };
  // Only the start of each message is compared, because the rest comes from the parser or the
  // system. The malformed text is given as Local between two good documents, which shows that the
  // message names the right file. The output is a directory, which can be opened but not read,
  // hence "read" and not "open" in its message.
  const Case cases[] = {
      {"a document that is not well-formed names its file",
       {.Mode = "merge", .Rules = rulesFile, .Base = good, .Local = bad, .Remote = good, .Output = dir / "o.xml"},
       bad + ": XML at byte"},
      {"a missing document is the system's read error",
       {.Mode = "merge",
        .Rules = rulesFile,
        .Base = good,
        .Local = good,
        .Remote = dir / "none.xml",
        .Output = dir / "o.xml"},
       "open " + dir / "none.xml"},
      {"an unreadable output is the system's read error",
       {.Mode = "merge", .Rules = rulesFile, .Base = good, .Local = good, .Remote = good, .Output = dir.path()},
       "read " + dir.path()},
      {"the standalone editor's rules file that is not a rules database",
       {.Mode = "rules", .Rules = notRules},
       "файл правил " + notRules + ": "},
  };
  for (const Case& c : cases) {
    auto s = Session::New(c.options);
    ASSERT_FALSE(s.has_value()) << c.name;
    EXPECT_TRUE(s.error().message.starts_with(c.prefix)) << c.name << ": " << s.error().message;
  }
}

TEST(SessionClose, ExitCodeIsThreeUnlessSavedOrStandalone) {
  TempDir dir;
  struct Case {
    std::string name;
    std::string mode;
    bool standalone;
    int code;
  };
  const Case cases[] = {
      {"a merge closed without saving", "merge", false, 3},
      {"a rules session with documents", "rules", false, 3},
      {"the standalone editor", "rules", true, 0},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Session> s;
    std::unique_ptr<SessionFiles> f;
    if (c.standalone) {
      s = open(Options{.Mode = c.mode, .Rules = dir / "standalone.xml"});
    } else {
      // The same mode "rules" gives exit code 3 here and 0 for the standalone editor, so the code
      // depends on whether the session has documents, not on the mode alone.
      f = std::make_unique<SessionFiles>(kItems, kItems, kItems, keyedItems(), c.mode);
      s = open(f->options);
    }
    ASSERT_NE(s, nullptr) << c.name;
    EXPECT_EQ(s->Close(), c.code) << c.name;
    // Closing twice must be harmless and give the same code. The state also stays readable
    // afterwards, while Reload on a closed session is refused.
    EXPECT_EQ(s->Close(), c.code) << c.name << ", closed again";
    EXPECT_TRUE(s->MarshaledState().has_value()) << c.name;
  }
}

TEST(SessionReload, ReadsTheRulesAgainButRefusesAClosedSession) {
  // Both items have n='a', so the first rule, keyed by n, cannot tell them apart and the report is
  // not ready. Their ids differ, so the rules written later, keyed by id, make it ready.
  const char doc[] = "<list><item id='1' n='a'/><item id='2' n='a'/></list>";
  SessionFiles f(doc, doc, doc,
                 OneProfileDatabase("list", {MakeRule("{}item", "attribute", {"n"}), MakeRule("*", "name")}));
  auto s = open(f.options);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(stateOf(*s)["Report"]["Ready"], false);
  WriteRules(f.options.Rules, keyedItems());
  auto reloaded = s->Reload();
  ASSERT_TRUE(reloaded.has_value()) << reloaded.error().message;
  EXPECT_TRUE(reloaded->Report->Ready);
  EXPECT_EQ(reloaded->Revision, *Revision({f.options.Rules}));

  s->Close();
  auto refused = s->Reload();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "операция завершена");
}

TEST(SessionReload, AFailureKeepsThePreviousRulesAndReport) {
  SessionFiles f(kItems, kItems, kItems, keyedItems());
  auto s = open(f.options);
  ASSERT_NE(s, nullptr);
  const base::Json before = stateOf(*s);
  // The file is well-formed XML but not an accepted rules database, so the reload fails after the
  // file has been read. Comparing the whole state shows that the revision, too, still belongs to
  // the earlier rules.
  WriteText(f.options.Rules, "<tarnel version='7'/>");
  auto reloaded = s->Reload();
  ASSERT_FALSE(reloaded.has_value());
  EXPECT_EQ(stateOf(*s), before);
}

// Learned rules are written back into the personal file when there is one,
// else into the main one, once per Path and Selector.
TEST(SessionLearnedRules, WrittenBackOnce) {
  const char doc[] = "<list><item id='1'/><item id='2'/></list>";
  // No item has the attribute "missing", so this rule can never identify one. If learning replaced
  // it, the report would become ready, which is how the cases below detect a replacement.
  rules::Rule unusable = MakeRule("{}item", "attribute", {"missing"});
  rules::Database wildcardHoldsIt = OneProfileDatabase("list", {unusable}, "*");
  struct Case {
    std::string name;
    rules::Database main;
    std::optional<rules::Database> personal;
    bool written;       // the target file changed
    // Compared only where written is true; in the other cases the value has no effect.
    std::string order;  // of the item rule in the target file
    bool ready;
  };
  const Case cases[] = {
      {"no personal file: into the main one", EmptyDatabase(), std::nullopt, true, "significant", true},
      {"a personal file: into it, never the main one", EmptyDatabase(), EmptyDatabase(), true, "significant", true},
      {"a rule with the same path and selector is kept, not replaced", OneProfileDatabase("list", {unusable}),
       std::nullopt, false, "significant", false},
      {"the wildcard profile of the root counts as the root's profile", wildcardHoldsIt, std::nullopt, false,
       "significant", false},
      {"a personal file under a shared default gets the order that applied, not \"default\"",
       OneProfileDatabase("list", {MakeRule("*", "name", {}, "insignificant")}), EmptyDatabase(), true, "insignificant",
       true},
  };
  for (const Case& c : cases) {
    SessionFiles f(doc, doc, doc, c.main);
    if (c.personal) {
      f.options.UserRules = f.dir / "personal.xml";
      WriteRules(f.options.UserRules, *c.personal);
    }
    const std::string target = c.personal ? f.options.UserRules : f.options.Rules;
    const std::string mainBefore = ReadText(f.options.Rules), targetBefore = ReadText(target);
    auto s = open(f.options);
    ASSERT_NE(s, nullptr) << c.name;
    if (c.personal) {
      EXPECT_EQ(ReadText(f.options.Rules), mainBefore) << c.name;
    }
    // A start that learns nothing new must leave the file's bytes as they were, not merely store
    // equal rules again.
    EXPECT_EQ(ReadText(target) != targetBefore, c.written) << c.name;
    auto stored = rules::Load(target);
    ASSERT_TRUE(stored.has_value()) << c.name << ": " << stored.error().message;
    std::vector<std::string> items;
    for (const rules::Profile& p : stored->Profiles) {
      for (const rules::Rule& r : p.Rules) {
        if (r.Selector == "{}item") items.push_back(r.Mode + " " + r.Order);
      }
    }
    // Exactly one item rule is expected in every case: the learned one where the file was written,
    // the given unusable one where it was not. Two would mean that a rule was added beside an
    // existing one.
    EXPECT_EQ(items.size(), 1u) << c.name;
    if (c.written) {
      // Each entry is the mode and the order joined by a space, for example "attribute
      // insignificant" for the case with the shared default.
      EXPECT_EQ(items, (std::vector<std::string>{"attribute " + c.order})) << c.name;
    }
    const base::Json j = stateOf(*s);
    EXPECT_EQ(j["Report"]["Ready"], c.ready) << c.name;
    // The state's revision has to cover the files as they are after the write-back. Otherwise the
    // session's own write would later look like an outside edit.
    EXPECT_EQ(j["Revision"], *Revision({f.options.Rules, f.options.UserRules})) << c.name;
  }
}

TEST(SessionLearnedRules, AnUnusableRulesLockFailsTheStart) {
  const char doc[] = "<list><item id='1'/><item id='2'/></list>";
  SessionFiles f(doc, doc, doc, EmptyDatabase());
  // A directory in place of the lock file makes opening it fail at once, with no other holder to
  // wait for. The start must then fail rather than go on with learned rules that were not stored.
  std::filesystem::create_directory(f.options.Rules + ".lock");
  auto s = Session::New(f.options);
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().message,
            "сохранение автоматически найденных правил: rules database is locked or unavailable: open " +
                f.options.Rules + ".lock: Is a directory");
}

// Another process's rules update in progress holds the start up only until
// it is done; a lock file that nobody holds does not hold it up at all.
TEST(SessionLearnedRules, TheStartWaitsForAnotherRulesUpdate) {
  const char doc[] = "<list><item id='1'/><item id='2'/></list>";
  SessionFiles f(doc, doc, doc, EmptyDatabase());
  // The optional lets the other thread release the lock by destroying it with reset, while this
  // thread is blocked inside New.
  auto held = std::make_optional(fileutil::LockFile::Acquire(f.options.Rules + ".lock"));
  ASSERT_TRUE(held->has_value());
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    held.reset();
  });
  auto s = Session::New(f.options);
  release.join();
  ASSERT_TRUE(s.has_value()) << s.error().message;
  // The database started empty, so an attribute rule in the file shows that the learned rules were
  // written once the lock was released.
  EXPECT_NE(ReadText(f.options.Rules).find("mode=\"attribute\""), std::string::npos);

  SessionFiles g(doc, doc, doc, EmptyDatabase());
  WriteText(g.options.Rules + ".lock", "");
  auto t = Session::New(g.options);
  ASSERT_TRUE(t.has_value()) << t.error().message;
  EXPECT_FALSE(std::filesystem::exists(g.options.Rules + ".lock"));
}

// A reload starts the rules step over: the comparison, its result and the
// decisions are gone until the next Compare.
TEST(SessionReload, EndsTheComparison) {
  // Both sides change the text of item 1, from "a" to "l" and to "r", so the comparison yields a
  // conflict and a nonzero change count for the reload to clear.
  SessionFiles f("<list><item id='1'>a</item></list>", "<list><item id='1'>l</item></list>",
                 "<list><item id='1'>r</item></list>", keyedItems());
  auto s = open(f.options);
  ASSERT_NE(s, nullptr);
  auto [compared, err] = s->Compare();
  ASSERT_FALSE(err.has_value()) << err->message;
  base::Json j = stateOf(*s);
  EXPECT_EQ(j["Phase"], "compared");
  ASSERT_TRUE(j["Conflicts"].is_array());
  EXPECT_EQ(keysOf(j["Conflicts"][0]), (std::vector<std::string>{"Path", "Reason", "TargetID"}));
  EXPECT_GT(j["Changes"], 0);

  ASSERT_TRUE(s->Reload().has_value());
  j = stateOf(*s);
  EXPECT_EQ(j["Phase"], "rules");
  EXPECT_TRUE(j["Conflicts"].is_null());
  EXPECT_EQ(j["Changes"], 0);
  EXPECT_EQ(j["CanSave"], false);
  EXPECT_EQ(s->Save("local").error().message, "сначала выполните сравнение");
}

// A document large enough that its analysis takes a while.
std::string largeDocument(int items) {
  // The ids are unique, so keyedItems can match every item, while the texts repeat from 0 to 6:
  // item 8 holds "1".
  std::string doc = "<list>";
  for (int i = 0; i < items; ++i) doc += "<item id='" + std::to_string(i) + "'>" + std::to_string(i % 7) + "</item>";
  return doc + "</list>";
}

// Another program edits the rules while the documents are being analysed:
// the reload fails and the session keeps what it had. (An edit that lands
// before the reload begins reading is simply read.)
TEST(SessionConcurrency, RulesEditedDuringTheAnalysisFailTheReload) {
  const std::string doc = largeDocument(100000);
  SessionFiles f(doc, doc, doc, keyedItems());
  auto s = open(f.options);
  ASSERT_NE(s, nullptr);
  const std::string before = *s->MarshaledState();
  std::atomic<bool> started{false};
  Result<State> reloaded;
  std::thread reload([&] {
    started = true;
    reloaded = s->Reload();
  });
  while (!started) std::this_thread::yield();
  // The flag only shows that the thread is running, not that the reload has read the rules. The
  // pause makes it likely but not certain that the edit lands during the analysis, so both
  // outcomes are accepted below.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Leaves out the "*" rule of keyedItems, so the file's bytes, and with them its revision, differ
  // from those read at the start.
  WriteRules(f.options.Rules, OneProfileDatabase("list", {MakeRule("{}item", "attribute", {"id"})}));
  reload.join();
  if (reloaded) {
    EXPECT_EQ(reloaded->Revision, *Revision({f.options.Rules})) << "the edit was read";
  } else {
    EXPECT_EQ(reloaded.error().message, "настройки изменились во время чтения; обновите их");
    EXPECT_EQ(*s->MarshaledState(), before);
  }
}

// Close must not wait for a long operation: it ends the session while the
// reload still runs, and the reload's outcome stands. A save asked for
// behind the reload is cancelled; one asked for after Close is refused.
TEST(SessionConcurrency, CloseReturnsWhileALongReloadHoldsTheSession) {
  const std::string doc = largeDocument(200000);
  SessionFiles f(doc, doc, doc, keyedItems());
  auto s = open(f.options);
  ASSERT_NE(s, nullptr);
  std::atomic<bool> started{false}, finished{false}, saving{false};
  Result<State> reloaded;
  Result<void> saved;
  std::thread reload([&] {
    started = true;
    reloaded = s->Reload();
    finished = true;
  });
  while (!started) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::thread save([&] {
    saving = true;
    saved = s->Save("merged");
  });
  while (!saving) std::this_thread::yield();
  // By now the save should be waiting for the session lock behind the reload, so that Close
  // arrives between its request and its turn.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const int code = s->Close();
  // Must be sampled before the join. Had Close waited for the session lock, the reload would have
  // been finished by this point.
  const bool finishedAtClose = finished;
  reload.join();
  save.join();
  EXPECT_EQ(code, 3);
  EXPECT_FALSE(finishedAtClose) << "Close waited for the reload";
  EXPECT_TRUE(reloaded.has_value());
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().message, "операция отменена");
  auto again = s->Reload();
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message, "операция завершена");
  // No comparison was made in either case, yet the messages differ: the save that was waiting when
  // Close came reports a cancelled operation, while one asked for afterwards is told to compare
  // first.
  EXPECT_EQ(s->Save("merged").error().message, "сначала выполните сравнение");
  EXPECT_FALSE(std::filesystem::exists(f.options.Output));
}

// Close waits for a write in progress: the rules file it leaves is either
// the old one, and the write is refused, or the new one, written whole.
TEST(SessionConcurrency, CloseWaitsForTheCatalogsWrite) {
  // Thousands of rules make the write long enough for Close to have a chance of landing inside it.
  std::vector<rules::Rule> many;
  for (int i = 0; i < 5000; ++i) many.push_back(MakeRule("/{}list/{}e" + std::to_string(i), "attribute", {"id"}));
  const rules::Database large = OneProfileDatabase("list", many);
  // Each round uses a new directory and closes 0 to 5 milliseconds after the writer starts, so
  // that Close can fall before, during or after the write. Either outcome passes as long as the
  // file agrees with it.
  for (int delay = 0; delay < 6; ++delay) {
    TempDir dir;
    Options o{.Mode = "rules", .Rules = dir / "rules.xml"};
    auto s = open(o);
    ASSERT_NE(s, nullptr);
    const std::string old = ReadText(o.Rules);
    const std::string revision = *Revision({o.Rules});
    std::atomic<bool> started{false};
    std::optional<base::Error> err;
    std::thread write([&] {
      started = true;
      err = s->SaveDatabase(large, revision).second;
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    EXPECT_EQ(s->Close(), 0);
    // Read before joining the writer, so this is what the file holds the moment Close returns.
    // Reading it after the join would hide a write that ended late.
    const std::string atClose = ReadText(o.Rules);
    write.join();
    if (err) {
      EXPECT_EQ(err->message, "редактор базы правил недоступен");
      // Compared with == inside EXPECT_TRUE, so that a failure does not print two whole rules
      // files.
      EXPECT_TRUE(atClose == old);
    } else {
      EXPECT_FALSE(atClose == old) << "Close returned before the write ended";
    }
    EXPECT_TRUE(ReadText(o.Rules) == atClose) << "written after Close returned";
  }
}

}  // namespace
}  // namespace tarnel::interactive
