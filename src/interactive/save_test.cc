// Saving the result of a compared session to its output file, on real files
// and with a real Close racing it.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "fileutil/lock.h"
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

// Local adds item 2 and remote changes the text of item 1, so the two edits never meet and the
// merge needs no decision. The prolog and tail are equal in all three, which lets the tests
// compare the output byte for byte with kMerged.
const char kBase[] = "<?xml version='1.0'?>\n<!--prolog-->\n<list><item id='1'>a</item></list>\n<!--tail-->\n";
const char kLocal[] =
    "<?xml version='1.0'?>\n<!--prolog-->\n<list><item id='1'>a</item><item id='2'>l</item></list>\n<!--tail-->\n";
const char kRemote[] = "<?xml version='1.0'?>\n<!--prolog-->\n<list><item id='1'>r</item></list>\n<!--tail-->\n";
const char kMerged[] =
    "<?xml version='1.0'?>\n<!--prolog-->\n<list><item id='1'>r</item><item id='2'>l</item></list>\n<!--tail-->\n";

// Items pair by id, so local's item 2 is an addition and not a change to item 1.
rules::Database keyed() { return OneProfileDatabase("list", {MakeRule("{}item", "attribute", {"id"})}); }

namespace fs = std::filesystem;

// A test adjusts files.options or the files on disk before start, because the session reads its
// inputs and takes its picture of the output when it is created.
struct Saving : ::testing::Test {
  SessionFiles files{kBase, kLocal, kRemote, keyed()};
  std::unique_ptr<Session> session;

  // start opens the session and compares; the result has no conflicts
  // unless a test changed the documents.
  void start() {
    // A test may call start again in a loop: the new session takes the place of the earlier one,
    // with the options as they are by then.
    auto s = Session::New(files.options);
    ASSERT_TRUE(s.has_value()) << s.error().message;
    session = std::move(*s);
    auto [state, err] = session->Compare();
    ASSERT_FALSE(err.has_value()) << err->message;
  }

  // The name must match the one saveTo builds from its target. It is worked out at each call, so
  // it follows a change of Output.
  std::string lockPath() const { return files.options.Output + ".tarnel-lock"; }
};

TEST_F(Saving, AnAbsentOutputIsCreatedInAFolderThatIsThere) {
  // A folder that is not there is not made: the save is refused and can be
  // tried again once the user has made it.
  files.options.Output = files.dir / "new/folder/out.xml";
  start();
  // The comparison has succeeded, so the refusal comes from the check of the folder, made before
  // the lock file or the output is touched.
  auto refused = session->Save("merged");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "папка результата не существует: " + (files.dir / "new/folder"));
  EXPECT_FALSE(fs::exists(files.dir / "new"));

  fs::create_directories(files.dir / "new/folder");
  // The same session can try again because a refused save leaves it open; only a completed write
  // marks it saved and closed.
  ASSERT_TRUE(session->Save("merged").has_value());
  EXPECT_EQ(ReadText(files.options.Output), kMerged);
  EXPECT_FALSE(fs::exists(lockPath()));
  auto state = base::ParseJSON(*session->MarshaledState());
  // Saving also closes the session, so CanSave turns false although the merged result is still
  // there.
  EXPECT_EQ((*state)["Saved"], true);
  EXPECT_EQ((*state)["CanSave"], false);
  // Close gives 0 after a save and 3 when a session with documents ends without one.
  EXPECT_EQ(session->Close(), 0);
}

// What stands in the way of writing is named, nothing is created behind
// the user's back, and the session stays open for another try.
TEST_F(Saving, AMissingFolderOrAReadOnlyPlaceIsNamed) {
  struct Case {
    std::string output;
    std::string prepare;  // "", "read-only file", "read-only folder"
    std::string message;
  };
  const std::string dir = files.dir.path();
  const std::vector<Case> cases = {
      {dir + "/new/folder/out.xml", "", "папка результата не существует: " + dir + "/new/folder"},
      {dir + "/ro.xml", "read-only file", "файл результата доступен только для чтения: " + dir + "/ro.xml"},
      {dir + "/locked/out.xml", "read-only folder", "нет прав на запись результата: " + dir + "/locked/out.xml"},
  };
  for (const Case& c : cases) {
    if (!c.prepare.empty() && ::geteuid() == 0) continue;  // permissions do not bind root
    files.options.Output = c.output;
    if (c.prepare == "read-only file") {
      tarnel::testing::WriteText(c.output, "<r/>");
      // The folder stays writable here. Replacing a file by renaming needs rights on the folder
      // only, so this case shows that the file's own mode is respected too.
      fs::permissions(c.output, fs::perms::owner_read);
    }
    if (c.prepare == "read-only folder") {
      fs::create_directory(dir + "/locked");
      // With read and execute rights the folder can still be found and entered, so the refusal is
      // about writing and not about a missing folder.
      fs::permissions(dir + "/locked", fs::perms::owner_read | fs::perms::owner_exec);
    }
    // Each case needs a session of its own, since the output path is settled when the session is
    // created.
    start();
    auto refused = session->Save("merged");
    ASSERT_FALSE(refused) << c.output;
    EXPECT_EQ(refused.error().message, c.message);
    EXPECT_FALSE(fs::exists(dir + "/new")) << "no folder made";
    EXPECT_TRUE(base::ParseJSON(*session->MarshaledState()).value()["CanSave"]) << "still open";
    if (c.prepare == "read-only folder") fs::permissions(dir + "/locked", fs::perms::owner_all);
  }
}

// An input edited on disk after the session read it: the save says which,
// writes nothing, and writes the result built from the first copy when told
// to keep it.
TEST_F(Saving, AnInputChangedOnDiskIsNamedUnlessKept) {
  start();
  // The comment after the root leaves the list itself as it was, yet the bytes differ from those
  // the session read, and that is enough for a refusal.
  WriteText(files.options.Remote, std::string(kRemote) + "<!--edited elsewhere-->\n");
  auto refused = session->Save("merged");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, files.options.Remote + " изменился на диске после открытия");
  EXPECT_FALSE(fs::exists(files.options.Output));
  // The second argument skips the check of the inputs. The merged text was built from the first
  // copy, so the later comment does not show up in the output.
  ASSERT_TRUE(session->Save("merged", true)) << "kept";
  EXPECT_EQ(ReadText(files.options.Output), kMerged);
}

TEST_F(Saving, AsAnotherFileReplacesOnlyWhenAskedAndNeverBaseOrRemote) {
  start();
  const std::string other = files.dir / "other.xml";
  // Replacing is allowed in this call and the next, yet base and the rules file are still refused.
  // Both checks come before saveTo, so the session stays usable for the saves that follow.
  EXPECT_EQ(session->SaveAs(files.options.Base, "merged", false, true).error().message,
            "результат не должен заменять base или remote");
  EXPECT_EQ(session->SaveAs(files.options.Rules, "merged", false, true).error().message,
            "путь настроек совпадает с XML или результатом");
  WriteText(other, "<old/>");
  // Without leave to replace, an existing file that is not the session's output stops the save.
  EXPECT_EQ(session->SaveAs(other, "merged", false, false).error().message, "файл уже существует: " + other);
  EXPECT_EQ(ReadText(other), "<old/>");
  ASSERT_TRUE(session->SaveAs(other, "merged", false, true));
  EXPECT_EQ(ReadText(other), kMerged);
  // A save elsewhere does not write the configured output as well, but it still counts as saved,
  // so Close gives 0.
  EXPECT_FALSE(fs::exists(files.options.Output));
  EXPECT_EQ(session->Close(), 0);
}

TEST_F(Saving, TheOutputMayBeTheLocalFile) {
  // The local file now plays two parts: an input, and the output whose content at the start must
  // still be there when the save comes.
  files.options.Output = files.options.Local;
  start();
  ASSERT_TRUE(session->Save("merged").has_value());
  EXPECT_EQ(ReadText(files.options.Local), kMerged);
}

// The sides' prologs and epilogs differ (a conflict of the merge); a whole
// side is written inside the local file's.
TEST_F(Saving, TheChosenSidesRootInsideTheLocalFile) {
  // Both files are rewritten before start, so the session reads these versions.
  WriteText(files.options.Local, "<?xml version='1.0'?>\n<!--local-->\n<list><item id='2'>l</item></list>\n");
  WriteText(files.options.Remote, "<list><item id='1'>r</item></list>\n<!--remote-->");
  struct Case {
    std::string choice;
    std::string written;
  };
  const Case cases[] = {
      {"local", "<?xml version='1.0'?>\n<!--local-->\n<list><item id='2'>l</item></list>\n"},
      {"remote", "<?xml version='1.0'?>\n<!--local-->\n<list><item id='1'>r</item></list>\n"},
  };
  for (const Case& c : cases) {
    // The first case's output is removed so that the second session also begins without one.
    fs::remove(files.options.Output);
    start();
    // CanSave speaks of the merged result, which is empty while a conflict remains; a whole side
    // can be saved all the same.
    EXPECT_FALSE(base::ParseJSON(*session->MarshaledState())->at("CanSave").get<bool>());
    auto saved = session->Save(c.choice);
    ASSERT_TRUE(saved.has_value()) << c.choice << ": " << saved.error().message;
    EXPECT_EQ(ReadText(files.options.Output), c.written) << c.choice;
  }
}

// Another program touched the output after the session began: the save is
// refused and the output left as that program left it.
TEST_F(Saving, AnOutputChangedByAnotherProgramIsLeftAlone) {
  struct Case {
    std::string name;
    bool existedAtStart;
    std::optional<std::string> later;  // absent: removed
  };
  const Case cases[] = {
      {"created", false, "<theirs/>"},
      {"edited", true, "<theirs/>"},
      {"edited to the same length", true, "<mine2/>"},
      {"removed", true, std::nullopt},
  };
  for (const Case& c : cases) {
    // Every case starts from no output, whatever the case before it left behind.
    fs::remove(files.options.Output);
    if (c.existedAtStart) WriteText(files.options.Output, "<mine/>");
    start();
    if (c.later) {
      WriteText(files.options.Output, *c.later);
    } else {
      fs::remove(files.options.Output);
    }
    // Under the lock, the save reads the output again and compares both its existence and its
    // bytes with what the session saw at the start.
    auto saved = session->Save("merged");
    ASSERT_FALSE(saved.has_value()) << c.name;
    EXPECT_EQ(saved.error().message, "файл результата изменился после запуска; сохранение отменено") << c.name;
    EXPECT_EQ(fs::exists(files.options.Output), c.later.has_value()) << c.name;
    if (c.later) {
      EXPECT_EQ(ReadText(files.options.Output), *c.later) << c.name;
    }
    // The lock was already taken when the change was noticed, so the refusal has to give it up as
    // well.
    EXPECT_FALSE(fs::exists(lockPath())) << c.name;
    EXPECT_EQ(session->Close(), 3) << c.name;
  }
}

TEST_F(Saving, AHeldLockRefusesAndALeftoverFileDoesNot) {
  start();
  {
    // The lock is held until this block ends, which is why the save expected to succeed stands
    // outside it.
    auto held = fileutil::LockFile::Acquire(lockPath());
    ASSERT_TRUE(held.has_value()) << held.error().message;
    auto refused = session->Save("merged");
    ASSERT_FALSE(refused.has_value());
    // The lock's own error is not about rights, space or a missing folder, so saveTo keeps its
    // text and puts the busy notice in front.
    EXPECT_EQ(refused.error().message,
              "результат занят другой операцией: lock " + lockPath() + ": held by another process");
    EXPECT_TRUE(fs::exists(lockPath())) << "another program's lock is not ours to remove";
    EXPECT_FALSE(fs::exists(files.options.Output));
  }

  // A lock file nobody holds (its program died) is no lock.
  WriteText(lockPath(), "");
  ASSERT_TRUE(session->Save("merged").has_value());
  EXPECT_EQ(ReadText(files.options.Output), kMerged);
  EXPECT_FALSE(fs::exists(lockPath()));
}

TEST_F(Saving, Refusals) {
  auto s = Session::New(files.options);
  ASSERT_TRUE(s.has_value());
  session = std::move(*s);
  EXPECT_EQ(session->Save("merged").error().message, "сначала выполните сравнение") << "before comparing";
  auto [state, err] = session->Compare();
  ASSERT_FALSE(err.has_value());
  // An unknown choice is refused without closing the session, so the next save still works.
  EXPECT_EQ(session->Save("theirs").error().message, "неизвестный вариант результата");
  ASSERT_TRUE(session->Save("merged").has_value());
  // The first save closed the session, so later ones are turned away at the first check, before
  // their choice is looked at.
  EXPECT_EQ(session->Save("merged").error().message, "сначала выполните сравнение") << "a second save";
  EXPECT_EQ(session->Save("local").error().message, "сначала выполните сравнение") << "a second save";
  EXPECT_EQ(ReadText(files.options.Output), kMerged);
}

TEST(SavingConflicts, OnlyAWholeSideWhileConflictsRemain) {
  // Both sides change the text of item 1, each to another value, so the merge cannot settle it.
  const char remote[] = "<list><item id='1'>x</item></list>";
  const char local[] = "<list><item id='1'>y</item></list>";
  SessionFiles files("<list><item id='1'>a</item></list>", local, remote, keyed());
  auto s = Session::New(files.options);
  ASSERT_TRUE(s.has_value());
  auto [state, err] = (*s)->Compare();
  ASSERT_FALSE(err.has_value()) << err->message;
  ASSERT_FALSE(state.Conflicts.empty());
  // A merged save with conflicts left finds an empty result and stops before the output is
  // touched.
  EXPECT_EQ((*s)->Save("merged").error().message, "неразрешенные конфликты");
  EXPECT_FALSE(fs::exists(files.options.Output));
  ASSERT_TRUE((*s)->Save("remote").has_value());
  // Local has nothing around its root, so the output is exactly remote's text.
  EXPECT_EQ(ReadText(files.options.Output), remote);
}

TEST_F(Saving, AfterCloseNothingIsWritten) {
  start();
  EXPECT_EQ(session->Close(), 3);
  // The session was closed before this save was asked for, so the answer is the one for a session
  // not ready, not the one for a cancelled save.
  EXPECT_EQ(session->Save("merged").error().message, "сначала выполните сравнение");
  EXPECT_FALSE(fs::exists(files.options.Output));
}

// Close racing a save of a large result: the exit code says "saved" exactly
// when the output was written, and a save that lost the race writes nothing.
TEST(SavingRace, CloseAndSaveAgreeOnWhetherTheOutputWasWritten) {
  std::string doc = "<list>";
  // Thousands of items make the save take long enough for Close to land at different points of it.
  for (int i = 0; i < 5000; ++i) doc += "<item id='" + std::to_string(i) + "'>v</item>";
  doc += "</list>";
  // Even delays save the merged text; only the delay of 1 takes remote, which has to build its
  // text from the trees first.
  for (int delay : {0, 1, 2, 100}) {
    SessionFiles files(doc, doc, doc, keyed());
    auto s = Session::New(files.options);
    ASSERT_TRUE(s.has_value());
    auto [state, err] = (*s)->Compare();
    ASSERT_FALSE(err.has_value()) << err->message;
    std::atomic<bool> started{false};
    Result<void> saved;
    std::thread save([&] {
      started = true;
      saved = (*s)->Save(delay % 2 == 0 ? "merged" : "remote");
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    // Close takes the same mutex that saveTo holds from its last look at closed until the write is
    // done. It therefore comes wholly before the write or wholly after it.
    const int code = (*s)->Close();
    // Read before the join: once Close has returned, the save can no longer change whether the
    // output exists. The check after the join confirms it.
    const bool writtenAtClose = fs::exists(files.options.Output);
    // The other thread assigns saved, so it may be read only after the join.
    save.join();
    EXPECT_EQ(code == 0, saved.has_value()) << delay;
    EXPECT_EQ(writtenAtClose, saved.has_value()) << delay;
    EXPECT_EQ(fs::exists(files.options.Output), saved.has_value()) << delay;
    if (!saved) {
      const std::string& message = saved.error().message;
      // A save that began while the session was open reports a cancelled operation; one that found
      // it closed on entry reports that a comparison is needed.
      EXPECT_TRUE(message == "операция отменена" || message == "сначала выполните сравнение") << message;
    }
    EXPECT_FALSE(fs::exists(files.options.Output + ".tarnel-lock"));
  }
}

}  // namespace
}  // namespace tarnel::interactive
