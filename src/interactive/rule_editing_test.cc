// Trying and storing rules from the desktop application, on real files:
// the scope a rule is checked on, the file it goes to, and the refusal of
// edits based on an older reading of the rules.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "fileutil/lock.h"
#include "interactive/session.h"
#include "rules/database.h"
#include "support/rules_builders.h"
#include "support/session_files.h"

namespace tarnel::interactive {
namespace {

using tarnel::testing::EmptyDatabase;
using tarnel::testing::MakeDatabase;
using tarnel::testing::MakeProfile;
using tarnel::testing::MakeRule;
using tarnel::testing::OneProfileDatabase;
using tarnel::testing::ReadText;
using tarnel::testing::SessionFiles;
using tarnel::testing::TempDir;
using tarnel::testing::WriteRules;
using tarnel::testing::WriteText;

// Items at two depths: keyed by id they are unique only under items; by id
// and n everywhere.
const char kDoc[] =
    "<root><items><item id='1' n='a'/><item id='2' n='a'/></items>"
    "<more><item id='1' n='b'/><item id='1' n='c'/></more></root>";
// Names the items under root/items alone; those under root/more share the element name but have
// another path.
const char kItemsPath[] = "/{}root/{}items/{}item";

// One rule for each place items occur: ids 1 and 2 tell the two under items apart, while both
// under more have id 1 and need n, which is b and c there.
rules::Database pathRules() {
  return OneProfileDatabase("root", {MakeRule("/{}root/{}items/{}item", "attribute", {"id"}),
                                     MakeRule("/{}root/{}more/{}item", "attribute", {"n"})});
}

// The path is fixed to kItemsPath and the selector decides the kind of rule: empty, it is a rule
// of that path; "{}item" makes it a rule for items at both depths.
rules::Rule candidate(std::string selector, std::vector<std::string> fields, std::string order = "significant") {
  rules::Rule r = MakeRule(kItemsPath, "attribute", std::move(fields), std::move(order));
  r.Selector = std::move(selector);
  return r;
}

// A failed open is recorded and gives null, so a caller must assert on the pointer before using
// it. What follows << is evaluated only when the expectation fails, so error() is not read on
// success.
std::unique_ptr<Session> open(const Options& options) {
  auto s = Session::New(options);
  EXPECT_TRUE(s.has_value()) << s.error().message;
  return s ? std::move(*s) : nullptr;
}

// revisionOf: the fingerprint the page got with its last State.
std::string revisionOf(Session& s) {
  auto text = s.MarshaledState();
  EXPECT_TRUE(text.has_value());
  return base::ParseJSON(*text)->at("Revision").get<std::string>();
}

struct RuleSession : ::testing::Test {
  SessionFiles files{kDoc, kDoc, kDoc, pathRules()};
  std::unique_ptr<Session> session;

  void SetUp() override {
    // Set and written before the session opens, so that its first revision already covers both
    // rule files.
    files.options.UserRules = files.dir / "personal.xml";
    WriteRules(files.options.UserRules, EmptyDatabase());
    session = open(files.options);
    ASSERT_NE(session, nullptr);
  }

  // rulesOnDisk: the item rules of the main file, as "path|selector|fields|origin".
  std::vector<std::string> rulesOnDisk() const {
    std::vector<std::string> out;
    auto db = rules::Load(files.options.Rules);
    EXPECT_TRUE(db.has_value());
    for (const rules::Profile& p : db->Profiles) {
      for (const rules::Rule& r : p.Rules) {
        std::string fields;
        for (const rules::Field& f : r.Fields) fields += f.Name + ",";
        out.push_back(r.Path + "|" + r.Selector + "|" + fields + "|" + r.Origin);
      }
    }
    return out;
  }
};

TEST_F(RuleSession, ASelectorRuleIsStoredWithoutPathInTheMainFile) {
  const std::string personal = ReadText(files.options.UserRules);
  // Id and n together are distinct at both depths: 1a and 2a under items, 1b and 1c under more. So
  // the rule passes the key check, and it is added after the two path rules without replacing
  // either.
  auto [state, err] = session->SaveRule(revisionOf(*session), candidate("{}item", {"id", "n"}));
  ASSERT_FALSE(err.has_value()) << err->message;
  EXPECT_EQ(rulesOnDisk(), (std::vector<std::string>{"/{}root/{}items/{}item||id,|", "/{}root/{}more/{}item||n,|",
                                                     "|{}item|id,n,|manual"}));
  EXPECT_EQ(ReadText(files.options.UserRules), personal);
  EXPECT_EQ(state.Phase, "rules");
  // Recomputed from the files after the save, so the returned state must match what is on disk
  // now. The paths' order matters, as Revision feeds them to one hash in turn.
  EXPECT_EQ(state.Revision, *Revision({files.options.Rules, files.options.UserRules}));
  ASSERT_TRUE(state.Report);
  EXPECT_TRUE(state.Report->Ready);
}

TEST_F(RuleSession, APathRuleReplacesTheRuleOfItsPath) {
  // The new rule has the path of the first stored one and takes its place: still two rules, with
  // the fields in the order given, n before id, and the origin now manual.
  auto [state, err] = session->SaveRule(revisionOf(*session), candidate("", {"n", "id"}));
  ASSERT_FALSE(err.has_value()) << err->message;
  EXPECT_EQ(rulesOnDisk(),
            (std::vector<std::string>{"/{}root/{}items/{}item||n,id,|manual", "/{}root/{}more/{}item||n,|"}));
}

TEST_F(RuleSession, RefusalsLeaveTheFileAndTheSessionAsTheyWere) {
  // One revision serves all the cases: a refusal that wrote to the file would make it stale and
  // give the next case a different error.
  const std::string revision = revisionOf(*session);
  struct Case {
    std::string name;
    rules::Rule rule;
    std::string error;
  };
  rules::Rule badOrder = candidate("", {"id"}, "sometimes");
  // The third case fails on id 1, which occurs three times in each document once both depths are
  // checked together.
  const Case cases[] = {
      {"a selector of another name", candidate("{}other", {"id"}), "имя правила не соответствует выбранному элементу"},
      {"a group that does not exist", rules::Rule{.Path = "/{}root/{}none", .Mode = "name"}, "узел не найден"},
      {"a selector rule checked at every depth gives repeated keys", candidate("{}item", {"id"}),
       "Есть отсутствующие значения или повторяющиеся ключи. Правило пока не подходит для этой группы."},
      {"a rule the database refuses", badOrder, "invalid child order \"sometimes\""},
  };
  const std::string before = ReadText(files.options.Rules);
  for (const Case& c : cases) {
    auto [state, err] = session->SaveRule(revision, c.rule);
    ASSERT_TRUE(err.has_value()) << c.name;
    EXPECT_EQ(err->message, c.error) << c.name;
    EXPECT_EQ(ReadText(files.options.Rules), before) << c.name;
    EXPECT_EQ(state.Revision, revision) << c.name;
  }
}

// Another writer changed a rules file between the page's State and the save,
// or the page sends the revision of an older State.
TEST_F(RuleSession, SavesBasedOnAnOlderReadingAreRefused) {
  const std::string changed = "настройки изменены другим процессом; обновите их перед сохранением";
  const std::string old = revisionOf(*session);

  // A line break after the root leaves the rules as they were but changes the size and bytes that
  // Revision hashes. The personal file counts although the save goes to the main one.
  WriteText(files.options.UserRules, ReadText(files.options.UserRules) + "\n");
  std::string before = ReadText(files.options.Rules);
  auto [s1, e1] = session->SaveRule(old, candidate("", {"n", "id"}));
  ASSERT_TRUE(e1.has_value());
  EXPECT_EQ(e1->message, changed);
  EXPECT_EQ(ReadText(files.options.Rules), before);

  auto reloaded = session->Reload();
  ASSERT_TRUE(reloaded.has_value());
  // Revision uses path, existence, size and content, not the time of writing, so an identical
  // rewrite leaves reloaded->Revision good for the third save. The second fails because old
  // predates the line break.
  WriteRules(files.options.Rules, pathRules());  // the same rules, written anew by another program
  auto [s2, e2] = session->SaveRule(old, candidate("", {"n", "id"}));
  ASSERT_TRUE(e2.has_value());
  EXPECT_EQ(e2->message, changed) << "the revision of an older State";

  auto [s3, e3] = session->SaveRule(reloaded->Revision, candidate("", {"n", "id"}));
  ASSERT_FALSE(e3.has_value()) << e3->message;
  EXPECT_NE(s3.Revision, reloaded->Revision);
}

TEST_F(RuleSession, TwoSessionsOnOneRulesFileCannotOverwriteEachOther) {
  auto other = open(files.options);
  ASSERT_NE(other, nullptr);
  const std::string revision = revisionOf(*session);
  ASSERT_EQ(revisionOf(*other), revision);
  auto [s1, e1] = other->SaveRule(revision, candidate("", {"n", "id"}));
  ASSERT_FALSE(e1.has_value()) << e1->message;
  const std::string afterOther = ReadText(files.options.Rules);
  // A selector rule would not replace the path rule the other session just stored, yet it is
  // refused: whole files are compared, not single rules.
  auto [s2, e2] = session->SaveRule(revision, candidate("{}item", {"id", "n"}));
  ASSERT_TRUE(e2.has_value());
  EXPECT_EQ(e2->message, "настройки изменены другим процессом; обновите их перед сохранением");
  EXPECT_EQ(ReadText(files.options.Rules), afterOther);
}

TEST_F(RuleSession, AnUnusableRulesLockIsTheStoresError) {
  // A directory in the place of the lock file makes opening it fail, so the error is about an
  // unusable lock and not one held elsewhere.
  std::filesystem::create_directory(files.options.Rules + ".lock");
  auto [state, err] = session->SaveRule(revisionOf(*session), candidate("", {"n", "id"}));
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->message,
            "rules database is locked or unavailable: open " + files.options.Rules + ".lock: Is a directory");
}

// A rule save waits for another process's update of the rules file rather
// than failing while it runs.
TEST_F(RuleSession, ASaveWaitsForAnotherRulesUpdate) {
  // The optional lets the other thread drop the lock early by reset(); otherwise it would be held
  // past the save that waits for it.
  auto held = std::make_optional(fileutil::LockFile::Acquire(files.options.Rules + ".lock"));
  ASSERT_TRUE(held->has_value());
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    held.reset();
  });
  auto [state, err] = session->SaveRule(revisionOf(*session), candidate("", {"n", "id"}));
  // Joined before held goes out of scope, as the thread uses it by reference, and because
  // destroying a joinable thread ends the program.
  release.join();
  EXPECT_FALSE(err.has_value()) << err->message;
}

TEST_F(RuleSession, PreviewChecksASelectorRuleOnEveryDepth) {
  auto byId = session->Preview(candidate("{}item", {"id"}));
  ASSERT_TRUE(byId.has_value()) << byId.error().message;
  EXPECT_FALSE(byId->Valid);
  // Four items in each of three equal documents make 12. Id 1 repeats within a document, so the
  // preview is not valid, but it is still a result and not an error.
  EXPECT_EQ(byId->Total, 12);
  auto pathOnly = session->Preview(candidate("", {"id"}));
  ASSERT_TRUE(pathOnly.has_value());
  EXPECT_TRUE(pathOnly->Valid);
  // Two items in each of three documents make 6, with ids 1 and 2 distinct in each.
  EXPECT_EQ(pathOnly->Total, 6);
}

TEST_F(RuleSession, PreviewReportsValidationNotKeys) {
  // The id key would pass on this path; the unknown order fails the whole preview instead of
  // giving a result with Valid false.
  auto p = session->Preview(candidate("", {"id"}, "sometimes"));
  ASSERT_FALSE(p.has_value());
  EXPECT_EQ(p.error().message, "invalid child order \"sometimes\"");
}

TEST_F(RuleSession, AClosedSessionStoresNothingButStillPreviews) {
  // Taken before Close, so the refusal comes from closing and not from a stale revision.
  const std::string revision = revisionOf(*session);
  session->Close();
  auto [state, err] = session->SaveRule(revision, candidate("", {"n", "id"}));
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->message, "операция завершена");
  EXPECT_TRUE(session->Preview(candidate("", {"id"})).has_value());
  EXPECT_TRUE(session->Samples(kItemsPath).has_value());
}

// A session with a rules file and no input documents. The order of the members matters: options is
// built from dir, and session, declared last, is destroyed first.
struct Catalog : ::testing::Test {
  TempDir dir;
  Options options{.Mode = "rules", .Rules = dir / "rules.xml"};
  std::unique_ptr<Session> session;

  void SetUp() override {
    session = open(options);
    ASSERT_NE(session, nullptr);
  }

  std::string revision() { return revisionOf(*session); }
};

TEST_F(Catalog, SavesTheWholeDatabaseAndReadsItBack) {
  const rules::Database edited = pathRules();
  auto [state, err] = session->SaveDatabase(edited, revision());
  ASSERT_FALSE(err.has_value()) << err->message;
  EXPECT_EQ(state.Phase, "catalog");
  // No UserRules is set here, and Revision skips empty paths, so the main file alone gives the
  // fingerprint.
  EXPECT_EQ(state.Revision, *Revision({options.Rules}));
  ASSERT_TRUE(state.Database.has_value());
  ASSERT_EQ(state.Database->Profiles.size(), 1u);
  EXPECT_EQ(state.Database->Profiles[0].Rules.size(), 2u);
  auto onDisk = rules::Load(options.Rules);
  ASSERT_TRUE(onDisk.has_value());
  EXPECT_EQ(onDisk->Profiles.size(), 1u);
}

TEST_F(Catalog, Refusals) {
  const std::string before = ReadText(options.Rules);
  const std::string current = revision();
  rules::Database invalid = MakeDatabase(1, {MakeProfile("", "", {})});
  struct Case {
    std::string name;
    std::optional<rules::Database> database;
    std::string revision;
    std::string error;
  };
  // Each case has one reason to fail: the first two carry the current revision, the third a good
  // database. "0000" cannot match, as a SHA-256 in hex has 64 digits.
  const Case cases[] = {
      {"no database", std::nullopt, current, "не передана база правил"},
      {"an invalid database", invalid, current, "missing or duplicate profile root {}"},
      {"the revision of another reading", pathRules(), "0000",
       "настройки изменены другим процессом; обновите их перед сохранением"},
  };
  for (const Case& c : cases) {
    auto [state, err] = session->SaveDatabase(c.database, c.revision);
    ASSERT_TRUE(err.has_value()) << c.name;
    EXPECT_EQ(err->message, c.error) << c.name;
    EXPECT_EQ(ReadText(options.Rules), before) << c.name;
  }
}

TEST_F(Catalog, AnotherProgramsEditSinceTheStateIsRefused) {
  const std::string current = revision();
  WriteRules(options.Rules, pathRules());
  const std::string theirs = ReadText(options.Rules);
  auto [state, err] = session->SaveDatabase(EmptyDatabase(), current);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->message, "настройки изменены другим процессом; обновите их перед сохранением");
  EXPECT_EQ(ReadText(options.Rules), theirs);
}

TEST_F(Catalog, UnavailableOutsideAnOpenStandaloneEditor) {
  SessionFiles f(kDoc, kDoc, kDoc, pathRules());
  auto documents = open(f.options);
  ASSERT_NE(documents, nullptr);
  // The empty revision matches no reading either, but the error expected is the editor's, not the
  // one about changed settings.
  auto [s1, e1] = documents->SaveDatabase(EmptyDatabase(), "");
  ASSERT_TRUE(e1.has_value());
  EXPECT_EQ(e1->message, "редактор базы правил недоступен");

  const std::string current = revision();
  EXPECT_EQ(session->Close(), 0);
  auto [s2, e2] = session->SaveDatabase(EmptyDatabase(), current);
  ASSERT_TRUE(e2.has_value());
  EXPECT_EQ(e2->message, "редактор базы правил недоступен");
}

TEST_F(Catalog, HasNoGroupsToPreviewOrSample) {
  // Without input documents there is no group at this path; Samples gives the same error when
  // findGroup returns null.
  auto p = session->Preview(candidate("", {"id"}));
  ASSERT_FALSE(p.has_value());
  EXPECT_EQ(p.error().message, "узел не найден");
  auto s = session->Samples(kItemsPath);
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().message, "узел не найден");
}

}  // namespace
}  // namespace tarnel::interactive
