// The preferences file: where it lives, what loads, what an update writes,
// and updates from several threads and processes at once.
#include "ui/preferences.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "base/files.h"
#include "fileutil/folders.h"
#include "fileutil/lock.h"
#include "fileutil/write.h"
#include "support/leftovers.h"
#include "support/temp_dir.h"

namespace tarnel::ui {
namespace {

// The start of the message Update gives when it cannot get the lock file; writeAndReadBack tells a
// busy lock from other failures by it.
constexpr std::string_view kBusy = "настройки интерфейса заняты или недоступны: ";

// Spells the file out independently of the code under test, so a change in the written form, even
// of white space, shows up as a failure.
std::string settingsFile(std::string_view theme, int width) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings version=\"1\">\n  <theme>" + std::string(theme) +
         "</theme>\n  <sidebar-width>" + std::to_string(width) + "</sidebar-width>\n</settings>\n";
}

bool exists(const std::string& path) { return base::Stat(path).has_value(); }

// Gives "(missing)" for any failed read, so a comparison with expected content fails with a
// readable value instead of stopping the test.
std::string read(const std::string& path) { return base::ReadFile(path).value_or("(missing)"); }

// Sets an environment variable (or removes it, for nullopt) for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // Copied into a string before the change below, because setenv may invalidate the pointer that
    // getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value->c_str(), 1) : unsetenv(name);
  }
  // A variable that was unset before is removed again, not left behind as an empty one.
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  // Borrowed until the destructor uses it; the callers pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(PreferencesPath, FollowsTheUsersConfigurationFolder) {
  struct Case {
    std::string name;
    // nullopt removes the variable, which is a different case from setting it to an empty string.
    std::optional<std::string> xdg, home;
    std::string want;  // the path, or the error
  };
  const Case cases[] = {
      {"the configuration folder variable wins", "/cfg", "/home/u", "/cfg/Tarnel/settings.xml"},
      {"a trailing slash is not doubled", "/cfg/", "/home/u", "/cfg/Tarnel/settings.xml"},
      {"without it the folder under home", std::nullopt, "/home/u", "/home/u/.config/Tarnel/settings.xml"},
      {"an empty value counts as unset", "", "/home/u", "/home/u/.config/Tarnel/settings.xml"},
      {"a relative value is ignored", "cfg", "/home/u", "/home/u/.config/Tarnel/settings.xml"},
      {"no folder at all is an error", std::nullopt, std::nullopt, "neither $XDG_CONFIG_HOME nor $HOME is set"},
  };
  for (const Case& c : cases) {
    // Declared inside the loop, so both variables are back to their old values before the next
    // case sets them.
    const ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    const ScopedEnv home("HOME", c.home);
    const auto path = PreferencesPath();
    EXPECT_EQ(path ? *path : path.error().message, c.want) << c.name;
  }
}

// Gives each test its own temporary folder with a store on a path inside it. Neither the settings
// file nor its folder "Tarnel" exists until put or the store makes them.
class PreferenceStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  // Writes the file directly, bypassing the store, so a test can put down content the store would
  // refuse. A failed ASSERT here leaves only this helper; the calling test goes on.
  void put(const std::string& content) {
    ASSERT_TRUE(fileutil::MakeFolders(fileutil::FolderOf(path_)));
    ASSERT_TRUE(fileutil::Write(path_, content));
  }

  // The order of these three members matters: path_ is built from dir_, and store_ from path_.
  const testing::TempDir dir_;
  const std::string path_ = dir_ / "Tarnel/settings.xml";
  PreferenceStore store_{path_};
};

// Covers the way from file to values: defaults for missing parts, both ends of the width range
// with their neighbours 219 and 721, and which failures carry the "settings.xml: " prefix.
// Validation messages come without it, decoding and parsing errors with it.
TEST_F(PreferenceStoreTest, Load) {
  struct Case {
    std::string name;
    std::optional<std::string> content;  // nullopt: no file
    std::string want;                    // "theme width", or the error
  };
  const Case cases[] = {
      {"a missing file gives the defaults", std::nullopt, "light 320"},
      {"a written file", settingsFile("dark", 500), "dark 500"},
      {"a missing width keeps its default", "<settings version='1'><theme>dark</theme></settings>", "dark 320"},
      {"a missing version is version 1", "<settings><sidebar-width>400</sidebar-width></settings>", "light 400"},
      {"unknown elements and a namespace are ignored",
       "<x:settings xmlns:x='urn:x' version='1'><x:colour>red</x:colour><x:theme>dark</x:theme></x:settings>",
       "dark 320"},
      {"the narrowest width", "<settings><sidebar-width> 220 </sidebar-width></settings>", "light 220"},
      {"the widest width", "<settings><sidebar-width>720</sidebar-width></settings>", "light 720"},
      {"a width too narrow", "<settings><sidebar-width>219</sidebar-width></settings>",
       "ширина панели должна быть от 220 до 720"},
      {"a width too wide", "<settings><sidebar-width>721</sidebar-width></settings>",
       "ширина панели должна быть от 220 до 720"},
      {"an empty width", "<settings><sidebar-width/></settings>", "ширина панели должна быть от 220 до 720"},
      {"a later version", "<settings version='2'/>", "неподдерживаемая версия settings.xml: 2"},
      {"an unknown theme", "<settings><theme>blue</theme></settings>", "неизвестная тема: blue"},
      {"the version is checked before the theme", "<settings version='0'><theme>blue</theme></settings>",
       "неподдерживаемая версия settings.xml: 0"},
      {"a version that is no number", "<settings version='one'/>", "settings.xml: version \"one\" is not an integer"},
      {"a width that is no number", "<settings><sidebar-width>wide</sidebar-width></settings>",
       "settings.xml: sidebar-width \"wide\" is not an integer"},
      {"another root element", "<preferences/>",
       "settings.xml: root element must be \"settings\", not \"preferences\""},
      {"a file that is not well-formed", "<settings><theme>dark</settings>",
       "settings.xml: XML at byte 21 (line 1, column 22): mismatched tag"},
      {"an empty file", "", "settings.xml: XML has no root element"},
  };
  for (const Case& c : cases) {
    // Clears what the previous case left, so that a case without content really has no file; the
    // result is ignored because there may be nothing to remove.
    std::remove(path_.c_str());
    if (c.content) put(*c.content);
    const auto prefs = store_.Load();
    // Values and errors share one string, so a case that loads when it should fail shows what it
    // loaded.
    EXPECT_EQ(prefs ? prefs->Theme + " " + std::to_string(prefs->SidebarWidth) : prefs.error().message, c.want)
        << c.name;
  }
}

// A missing file gives the defaults, so this checks that another kind of read failure does not.
TEST_F(PreferenceStoreTest, UnreadableFileIsAnError) {
  ASSERT_EQ(mkdir((dir_ / "Tarnel").c_str(), 0700), 0);
  // Reading a folder fails for every user, whereas missing read permission would not stop a test
  // run as root.
  ASSERT_EQ(mkdir(path_.c_str(), 0700), 0);  // a folder where the file belongs
  const auto prefs = store_.Load();
  ASSERT_FALSE(prefs);
  EXPECT_EQ(prefs.error().message, "read " + path_ + ": Is a directory");
}

TEST_F(PreferenceStoreTest, UpdateWritesTheWholeFileInItsFixedForm) {
  // Neither "a" nor "a/b" exists yet, so the update has to make both before it can create its lock
  // file there.
  const std::string deep = dir_ / "a/b/settings.xml";
  PreferenceStore store(deep);
  auto prefs = store.Update({.Theme = "dark"});
  ASSERT_TRUE(prefs) << prefs.error().message;
  EXPECT_EQ(prefs->Theme, "dark");
  // The width was not in the patch and there was no file, so it is the default.
  EXPECT_EQ(prefs->SidebarWidth, 320);
  EXPECT_EQ(read(deep), settingsFile("dark", 320));
  EXPECT_FALSE(exists(deep + ".lock"));
  EXPECT_FALSE(testing::HasTemporaries(dir_ / "a/b"));

  // Each patch changes only what it names, whatever the file spelled.
  put("<settings>\n<!-- by hand --><sidebar-width>600</sidebar-width><extra/></settings>");
  prefs = store_.Update({.Theme = "dark"});
  ASSERT_TRUE(prefs) << prefs.error().message;
  // The width 600 survives, while the comment and the unknown element are gone and the missing
  // version is written as 1: the file is encoded anew from the values, not edited in place.
  EXPECT_EQ(read(path_), settingsFile("dark", 600));
  prefs = store_.Update({.SidebarWidth = 220});
  ASSERT_TRUE(prefs) << prefs.error().message;
  // The theme set by the update before is still there, as each update loads the file again.
  EXPECT_EQ(read(path_), settingsFile("dark", 220));
  prefs = store_.Update({.Theme = "light", .SidebarWidth = 720});
  ASSERT_TRUE(prefs) << prefs.error().message;
  EXPECT_EQ(read(path_), settingsFile("light", 720));
  EXPECT_FALSE(exists(path_ + ".lock"));
}

// Compares the bytes afterwards, so a rewrite with equal values in another spelling would be
// noticed too. The last case shows that the stored file must be valid before the patch is applied:
// theme "blue" is refused although the patch names "dark".
TEST_F(PreferenceStoreTest, RefusedUpdateWritesNothing) {
  struct Case {
    std::string name;
    std::string content;
    std::string theme;  // "" leaves the theme out of the patch
    int width;          // 0 leaves the width out
    std::string error;
  };
  const Case cases[] = {
      {"an unknown theme", settingsFile("dark", 500), "Dark", 0, "неизвестная тема: Dark"},
      {"a width too narrow", settingsFile("dark", 500), "", 219, "ширина панели должна быть от 220 до 720"},
      {"a width too wide", settingsFile("dark", 500), "light", 721, "ширина панели должна быть от 220 до 720"},
      {"a broken file is not overwritten", "<settings>", "dark", 0,
       "settings.xml: XML at byte 10 (line 1, column 11): unexpected end of input inside an element"},
      {"nor is one with invalid values, even by a patch that would mend them",
       "<settings><theme>blue</theme></settings>", "dark", 0, "неизвестная тема: blue"},
  };
  for (const Case& c : cases) {
    put(c.content);
    // Members left unset keep the stored value; an empty theme or a width of 0 in the table
    // therefore cannot stand for a patch to that value.
    PreferencesPatch patch;
    if (!c.theme.empty()) patch.Theme = c.theme;
    if (c.width != 0) patch.SidebarWidth = c.width;
    const auto prefs = store_.Update(patch);
    ASSERT_FALSE(prefs) << c.name;
    EXPECT_EQ(prefs.error().message, c.error) << c.name;
    EXPECT_EQ(read(path_), c.content) << c.name;
    // A refused update gives its lock up as well, or the next writer would find it held.
    EXPECT_FALSE(exists(path_ + ".lock")) << c.name;
  }
}

TEST_F(PreferenceStoreTest, LockHeldByAnotherWriterRefusesTheUpdate) {
  put(settingsFile("dark", 500));
  {
    // A second Acquire is refused even within one process, so the test can play both writers
    // itself.
    auto held = fileutil::LockFile::Acquire(path_ + ".lock");
    ASSERT_TRUE(held) << held.error().message;
    const auto prefs = store_.Update({.Theme = "light"});
    ASSERT_FALSE(prefs);
    // The time is the nine pauses of 20 ms between the ten attempts.
    EXPECT_EQ(prefs.error().message,
              std::string(kBusy) + "lock " + path_ + ".lock: still held by another process after 180 ms");
    EXPECT_EQ(read(path_), settingsFile("dark", 500));
    EXPECT_TRUE(exists(path_ + ".lock"));  // the holder's, not the refused writer's to remove
    // Readers are not held up.
    EXPECT_TRUE(store_.Load());
  }
  // A lock file that nobody holds, left by a writer that died or by an
  // older version, does not stand in the way.
  ASSERT_TRUE(fileutil::Write(path_ + ".lock", ""));
  const auto prefs = store_.Update({.Theme = "light"});
  ASSERT_TRUE(prefs) << prefs.error().message;
  EXPECT_EQ(read(path_), settingsFile("light", 500));
  // The update took over the abandoned file as its own lock and removed it when done.
  EXPECT_FALSE(exists(path_ + ".lock"));
}

// Goes through the three outcomes in turn: no file, a valid file, and files that fail to load.
TEST_F(PreferenceStoreTest, EnsureWritesTheDefaultsOnlyWhenThereIsNoFile) {
  auto prefs = store_.Ensure();
  ASSERT_TRUE(prefs) << prefs.error().message;
  EXPECT_EQ(read(path_), settingsFile("light", 320));

  // Has neither a version nor a width, so it differs from what the store would write; finding it
  // unchanged below proves that Ensure only read it.
  const std::string byHand = "<settings><theme>dark</theme></settings>";
  put(byHand);
  prefs = store_.Ensure();
  ASSERT_TRUE(prefs) << prefs.error().message;
  EXPECT_EQ(prefs->Theme, "dark");
  EXPECT_EQ(read(path_), byHand);

  // A broken or invalid file stops the start and stays for the user to mend.
  for (const std::string broken : {"<settings", "<settings version='2'/>"}) {
    put(broken);
    prefs = store_.Ensure();
    EXPECT_FALSE(prefs) << broken;
    // The first text fails in the parser and the second in validation; neither is replaced by the
    // defaults.
    EXPECT_EQ(read(path_), broken);
  }
}

// writeAndReadBack makes count updates of one preference, to values only
// this writer gives it, and checks after each that the file still holds its
// own value: a writer that wrote back a stale copy of it would show there.
// With retryBusy, a refusal because the lock stayed held is no loss and is
// tried again. The first fault, or nothing.
std::string writeAndReadBack(PreferenceStore& store, bool theme, int count, bool retryBusy) {
  for (int i = 0; i < count; ++i) {
    PreferencesPatch patch;
    if (theme) {
      // Alternates, so each update differs from this writer's previous one and a lost update
      // cannot pass unnoticed. With 60 updates the last has i = 59 and writes "light".
      patch.Theme = i % 2 == 0 ? "dark" : "light";
    } else {
      // Runs from 221 upwards, just above the lower limit; 60 updates end at 221 + 59 = 280.
      // Beyond 500 updates the values would pass 720 and be refused.
      patch.SidebarWidth = 221 + i;
    }
    auto written = store.Update(patch);
    while (retryBusy && !written && written.error().message.starts_with(kBusy)) written = store.Update(patch);
    if (!written) return written.error().message;
    // Reads after the lock is released, so another writer may have changed the file in between.
    // That is why just this writer's own preference is compared, and why no one else may write it.
    const auto now = store.Load();
    if (!now) return now.error().message;
    if (theme ? now->Theme != *patch.Theme : now->SidebarWidth != *patch.SidebarWidth) {
      return "update " + std::to_string(i) + " lost: the file has " + now->Theme + " " +
             std::to_string(now->SidebarWidth);
    }
  }
  return "";
}

// Threads of one process share a store: they wait for each other on its
// mutex however long it takes, so none is ever refused as busy.
TEST_F(PreferenceStoreTest, ThreadsOfOneProcessTakeTurns) {
  constexpr int kUpdates = 60;
  constexpr int kThreads = 5;  // one for the theme, the others for the width
  // Sized before the threads start: each thread writes its own element, so they need no lock, and
  // the vector must not grow meanwhile.
  std::vector<std::string> faults(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      if (t == 0) {
        // The theme has a single writer, so it can be read back after each update. No retry is
        // allowed, since the mutex should prevent a busy refusal.
        faults[t] = writeAndReadBack(store_, true, kUpdates, false);
        return;
      }
      // These four threads write the same preference and would see each other's values on reading
      // back, so they check only that each update succeeds.
      for (int i = 0; i < kUpdates && faults[t].empty(); ++i) {
        if (const auto written = store_.Update({.SidebarWidth = 300 + i}); !written) {
          faults[t] = written.error().message;
        }
      }
    });
  }
  // Joined before the checks, as the threads refer to faults and to the fixture's store.
  for (std::thread& thread : threads) thread.join();
  for (const std::string& fault : faults) EXPECT_EQ(fault, "");
  // The order of the threads does not matter: the last width update overall is also the last of
  // its own thread, which writes 300 + 59 = 359. The single theme writer ends with "light".
  EXPECT_EQ(read(path_), settingsFile(kUpdates % 2 == 0 ? "light" : "dark", 300 + kUpdates - 1));
}

// Processes have a store each and meet only at the lock file.
TEST_F(PreferenceStoreTest, ProcessesLoseNoUpdate) {
  constexpr int kUpdates = 60;
  // The temporary folder exists already, so parent and child work on the same path.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A mutex does not reach across processes, so the lock file alone has to keep these two apart.
    PreferenceStore own(path_);
    // Retries when busy, because the other process can hold the lock through all ten attempts.
    const std::string fault = writeAndReadBack(own, false, kUpdates, true);
    // A failed expectation in the child would not reach the parent's test result, so the fault
    // goes to the error stream and the exit status.
    if (!fault.empty()) std::cerr << "width writer: " << fault << "\n";
    // Leaves at once: returning would run the fixture's teardown and the rest of the test program
    // a second time.
    _exit(fault.empty() ? 0 : 1);
  }
  // Returns the fault instead of asserting, so the child is waited for even when this writer
  // fails.
  const std::string fault = writeAndReadBack(store_, true, kUpdates, true);
  int status = 0;
  // The child must have ended before the file is checked, or it could still be writing.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(fault, "");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  // Both last values must stand together: the theme from i = 59 here and the width 221 + 59 = 280
  // from the child. A writer that saved a stale copy of the other's preference would break one of
  // them.
  EXPECT_EQ(read(path_), settingsFile(kUpdates % 2 == 0 ? "light" : "dark", 220 + kUpdates));
  EXPECT_FALSE(exists(path_ + ".lock"));
  // Besides the lock file, no temporary file of either process may remain in the folder.
  EXPECT_FALSE(testing::HasTemporaries(dir_ / "Tarnel"));
}

}  // namespace
}  // namespace tarnel::ui
