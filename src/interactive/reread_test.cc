// Reading the documents again after another program changed them, on real
// files: the new content replaces the old, the decisions it leaves standing
// stay, and a file that no longer reads changes nothing.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interactive/session.h"
#include "support/rules_builders.h"
#include "support/session_files.h"

namespace tarnel::interactive {
namespace {

using tarnel::testing::MakeRule;
using tarnel::testing::OneProfileDatabase;
using tarnel::testing::ReadText;
using tarnel::testing::SessionFiles;
using tarnel::testing::WriteText;

rules::Database keyedItems() { return OneProfileDatabase("list", {MakeRule("item", "attribute", {"id"})}); }

// Both sides change items 1 and 2 differently; item 3 is left alone.
const char kBase[] = "<list><item id='1' v='a'/><item id='2' v='a'/><item id='3' v='a'/></list>";
const char kLocal[] = "<list><item id='1' v='b'/><item id='2' v='b'/><item id='3' v='a'/></list>";
const char kRemote[] = "<list><item id='1' v='c'/><item id='2' v='c'/><item id='3' v='a'/></list>";

struct Compared {
  SessionFiles files;
  std::unique_ptr<Session> session;

  Compared(std::string_view base, std::string_view local, std::string_view remote, const rules::Database& db)
      : files(base, local, remote, db) {
    auto s = Session::New(files.options);
    EXPECT_TRUE(s.has_value()) << s.error().message;
    if (!s) return;
    session = std::move(*s);
    auto [state, err] = session->Compare();
    EXPECT_FALSE(err.has_value()) << err->message;
  }

  // id: the node ID of the row at position row of the tree in pre-order
  // (the root, then the items).
  std::string id(size_t row) {
    auto rows = session->Navigation();
    EXPECT_TRUE(rows.has_value() && row < rows->size());
    return rows && row < rows->size() ? (*rows)[row].basis().ID : "";
  }

  void take(size_t row, const char* choice) {
    auto [state, err] = session->Resolve(NodeDecision{id(row), choice, ""});
    ASSERT_FALSE(err.has_value()) << err->message;
  }

  std::string remoteXML(size_t row) {
    auto detail = session->Node(id(row));
    EXPECT_TRUE(detail.has_value());
    return detail ? detail->XML[2] : "";
  }
};

TEST(Reread, TakesTheNewFilesAndKeepsTheDecisionsTheyLeaveStanding) {
  Compared c(kBase, kLocal, kRemote, keyedItems());
  ASSERT_NE(c.session, nullptr);
  c.take(1, "take-local");
  c.take(2, "take-remote");
  // Another program changes item 2, which was decided, and item 3.
  EXPECT_EQ(c.session->ChangedOnDisk(), "");
  WriteText(c.files.options.Remote, "<list><item id='1' v='c'/><item id='2' v='d'/><item id='3' v='e'/></list>");
  EXPECT_EQ(c.session->ChangedOnDisk(), c.files.options.Remote);

  auto reread = c.session->Reread();
  ASSERT_TRUE(reread.has_value()) << reread.error().message;
  EXPECT_EQ(c.session->ChangedOnDisk(), "") << "the files read are those on disk";
  EXPECT_EQ(reread->Phase, kPhaseCompared);
  EXPECT_EQ(reread->Decisions, 1) << "item 1 is as it was; item 2's decision was about another remote";
  EXPECT_FALSE(reread->CanUndo) << "the history was about the old files";
  ASSERT_EQ(reread->Conflicts.size(), 1u);
  EXPECT_EQ(reread->Conflicts[0].TargetID, c.id(2));
  EXPECT_EQ(c.remoteXML(2), "<item id='2' v='d'/>");

  // The save is built from the new files, and needs no leave to overlook them.
  c.take(2, "take-remote");
  auto saved = c.session->Save("merged");
  ASSERT_TRUE(saved.has_value()) << saved.error().message;
  EXPECT_EQ(ReadText(c.files.options.Output),
            "<list><item id='1' v='b'/><item id='2' v='d'/><item id='3' v='e'/></list>");
}

// The session is left on the copy it had: the same state, the same rows,
// and a save that still says the file changed.
TEST(Reread, AFileThatNoLongerReadsLeavesTheSessionAsItWas) {
  struct Case {
    std::string name;
    std::optional<std::string> remote;  // absent: removed
  };
  const std::vector<Case> cases = {
      {"broken", "<list><item id='1' v='c'/>"},
      {"removed", std::nullopt},
  };
  for (const Case& k : cases) {
    Compared c(kBase, kLocal, kRemote, keyedItems());
    ASSERT_NE(c.session, nullptr);
    c.take(1, "take-local");
    c.take(2, "take-local");
    const std::string before = *c.session->MarshaledState();
    const std::string remoteBefore = c.remoteXML(2);
    if (k.remote) {
      WriteText(c.files.options.Remote, *k.remote);
    } else {
      std::filesystem::remove(c.files.options.Remote);
    }

    auto reread = c.session->Reread();
    ASSERT_FALSE(reread.has_value()) << k.name;
    const std::string prefix = "не удалось перечитать файлы; осталась прежняя версия: ";
    EXPECT_TRUE(reread.error().message.starts_with(prefix)) << k.name << ": " << reread.error().message;
    EXPECT_NE(reread.error().message.find(c.files.options.Remote, prefix.size()), std::string::npos)
        << "names the file: " << reread.error().message;
    EXPECT_EQ(*c.session->MarshaledState(), before) << k.name;
    EXPECT_EQ(c.remoteXML(2), remoteBefore) << k.name;
    EXPECT_EQ(c.session->Save("merged").error().message, c.files.options.Remote + " изменился на диске после открытия")
        << k.name;
    // Decisions still work on the copy it had.
    c.take(2, "take-remote");
    EXPECT_TRUE(c.session->Save("merged", true).has_value()) << k.name;
    EXPECT_EQ(ReadText(c.files.options.Output),
              "<list><item id='1' v='b'/><item id='2' v='c'/><item id='3' v='a'/></list>")
        << k.name;
  }
}

// A document merged by lines, because no rule tells its two equal items
// apart, is merged by lines again.
TEST(Reread, AComparisonByLinesStaysByLines) {
  auto doc = [](std::string_view title, std::string_view note) {
    return "<list>\n  <title>" + std::string(title) + "</title>\n  <item/>\n  <item/>\n  <note>" + std::string(note) +
           "</note>\n</list>\n";
  };
  SessionFiles f(doc("t", "n"), doc("T", "n"), doc("t", "n"), OneProfileDatabase("list", {MakeRule("*", "name")}));
  auto s = Session::New(f.options);
  ASSERT_TRUE(s.has_value()) << s.error().message;
  ASSERT_FALSE((*s)->CompareAsText().second);
  WriteText(f.options.Remote, doc("t", "N"));

  auto reread = (*s)->Reread();
  ASSERT_TRUE(reread.has_value()) << reread.error().message;
  EXPECT_EQ(reread->Phase, kPhaseCompared);
  EXPECT_TRUE(reread->AsText);
  ASSERT_TRUE((*s)->Save("merged").has_value());
  EXPECT_EQ(ReadText(f.options.Output), doc("T", "N"));
}

// Before a comparison the new files are prepared again; the session stays
// in the rules step.
TEST(Reread, BeforeTheComparisonPreparesTheNewFiles) {
  SessionFiles f(kBase, kLocal, kRemote, keyedItems(), "rules");
  auto s = Session::New(f.options);
  ASSERT_TRUE(s.has_value()) << s.error().message;
  WriteText(f.options.Local, "<list><item id='1' v='b'/><entry/><entry/></list>");
  auto reread = (*s)->Reread();
  ASSERT_TRUE(reread.has_value()) << reread.error().message;
  EXPECT_EQ(reread->Phase, kPhaseRules);
  bool entries = false;
  for (const prepare::Group& g : reread->Report->Groups) entries = entries || g.Path == "/{}list/{}entry";
  EXPECT_TRUE(entries) << "the new group is in the report";
}

// Where the output is the local file, the reread copy is what the save may
// replace: another program's edit of it, now read, no longer refuses it.
TEST(Reread, TheLocalFileAsOutputIsTakenAgain) {
  SessionFiles f(kBase, kBase, kRemote, keyedItems());
  f.options.Output = f.options.Local;
  auto s = Session::New(f.options);
  ASSERT_TRUE(s.has_value()) << s.error().message;
  Session& session = **s;
  ASSERT_FALSE(session.Compare().second);
  const char edited[] = "<list><item id='1' v='c'/><item id='2' v='c'/><item id='3' v='b'/></list>";
  WriteText(f.options.Local, edited);
  EXPECT_EQ(session.Save("merged").error().message, "файл результата изменился после запуска; сохранение отменено");

  auto reread = session.Reread();
  ASSERT_TRUE(reread.has_value()) << reread.error().message;
  EXPECT_TRUE(reread->CanSave);
  ASSERT_TRUE(session.Save("merged").has_value());
  EXPECT_EQ(ReadText(f.options.Local), edited);
}

TEST(Reread, AClosedSessionRefuses) {
  Compared c(kBase, kLocal, kRemote, keyedItems());
  ASSERT_NE(c.session, nullptr);
  c.session->Close();
  EXPECT_EQ(c.session->Reread().error().message, "операция завершена");
}

}  // namespace
}  // namespace tarnel::interactive
