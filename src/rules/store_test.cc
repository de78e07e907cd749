#include "rules/store.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "base/files.h"
#include "fileutil/write.h"
#include "rules/combine.h"
#include "rules/write.h"
#include "support/rules_builders.h"
#include "support/temp_dir.h"

namespace tarnel::rules {
namespace {

using testing::MakeRule;

// The text after this prefix is the system's reason and varies, so tests that cannot predict it
// use starts_with.
constexpr char kLocked[] = "rules database is locked or unavailable: ";
// Compared byte for byte with what Ensure creates, so the line break after the declaration and the
// one at the end both count.
constexpr char kEmpty[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tarnel version=\"1\"></tarnel>\n";

bool Exists(const std::string& path) { return base::Stat(path).has_value(); }

// A failed read gives the marker "<missing>" instead of stopping the test. Two unreadable files
// would therefore compare equal; where that matters the test makes sure the files exist first.
std::string Read(const std::string& path) {
  auto data = base::ReadFile(path);
  return data ? *data : "<missing>";
}

// The name ends up in the rule path: "x" gives /{}root/{}x. Using a name a second time puts an
// equal rule and leaves the database as it was, so a test that needs a real write must pass a new
// name.
Result<void> AddRule(Database& db, const std::string& name) {
  Put(db, "", "root", MakeRule("/{}root/{}" + name, "name"));
  return {};
}

// gtest builds a new fixture for each test, so no test sees the files of another.
class StoreTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test works with paths built on an
  // empty folder name.
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  // Must stay declared before path_, whose initializer uses it.
  const testing::TempDir dir_;
  const std::string path_ = dir_ / "rules.xml";
};

// The environment belongs to the whole process, so the three variables are saved first and put
// back at the end for the tests that follow.
TEST_F(StoreTest, DefaultPath) {
  struct Saved {
    const char* name;
    std::optional<std::string> value;
  } saved[] = {{"LOCALAPPDATA", {}}, {"XDG_DATA_HOME", {}}, {"HOME", {}}};
  for (Saved& s : saved) {
    // Copied into a string because the pointer from getenv may no longer be valid once setenv or
    // unsetenv has run.
    if (const char* v = std::getenv(s.name)) s.value = v;
  }
  // Null removes the variable, while "" sets it to an empty value; the table needs both.
  auto set = [](const char* name, const char* value) {
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  };
  // An empty value counts as unset: with LOCALAPPDATA "" and XDG_DATA_HOME "/x" the result comes
  // from "/x". A trailing slash is not doubled, so "/x/" gives "/x/Tarnel/rules.xml". With none of
  // the three set, the path is relative.
  const struct {
    const char* local;
    const char* xdg;
    const char* home;
    const char* path;
  } cases[] = {
      {"/l", "/x", "/h", "/l/Tarnel/rules.xml"},
      {nullptr, "/x/", "/h", "/x/Tarnel/rules.xml"},
      {"", "/x", "/h", "/x/Tarnel/rules.xml"},
      {nullptr, nullptr, "/h", "/h/.local/share/Tarnel/rules.xml"},
      {nullptr, "", "/h", "/h/.local/share/Tarnel/rules.xml"},
      {nullptr, nullptr, nullptr, "Tarnel/rules.xml"},
  };
  for (const auto& c : cases) {
    set("LOCALAPPDATA", c.local);
    set("XDG_DATA_HOME", c.xdg);
    set("HOME", c.home);
    // EXPECT rather than ASSERT, so that a wrong result does not leave the function before the
    // variables are restored.
    EXPECT_EQ(DefaultPath(), c.path);
  }
  for (const Saved& s : saved) set(s.name, s.value ? s.value->c_str() : nullptr);
}

TEST_F(StoreTest, CreatesFolderAndFileWithoutBackup) {
  // Neither "a" nor "a/b" exists yet, so Update has to create both levels.
  const std::string path = dir_ / "a/b/rules.xml";
  ASSERT_TRUE(Update(path, [](Database& db) { return AddRule(db, "x"); }));
  auto db = Load(path);
  ASSERT_TRUE(db.has_value()) << db.error().message;
  EXPECT_EQ(db->Profiles.size(), 1u);
  EXPECT_EQ(Read(path), *Serialize(*db));
  // There was no previous file, hence nothing to back up.
  EXPECT_FALSE(Exists(path + ".bak"));
  EXPECT_FALSE(Exists(path + ".lock"));
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "a").c_str(), &st), 0);
  // The mask drops the file type bits; what remains must give access to the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(StoreTest, BackupIsTheExactPreviousFile) {
  // Single quotes, CRLF line ends, a comment and no final line break: parsing this and writing it
  // again would not give the same bytes, so an equal backup proves a raw copy.
  const std::string foreign =
      "<?xml version='1.0'?>\r\n<!-- written by hand -->\r\n<tarnel version='1'>\r\n"
      "  <profile root='root'/>\r\n</tarnel>";
  ASSERT_TRUE(fileutil::Write(path_, foreign));
  ASSERT_TRUE(Update(path_, [](Database& db) { return AddRule(db, "x"); }));
  EXPECT_EQ(Read(path_ + ".bak"), foreign);
  // The backup reaches back one generation. After the second update it holds this text and the
  // hand-written file is gone.
  const std::string second = Read(path_);
  ASSERT_TRUE(Update(path_, [](Database& db) { return AddRule(db, "y"); }));
  EXPECT_EQ(Read(path_ + ".bak"), second);
  EXPECT_EQ(Load(path_)->Profiles[0].Rules.size(), 2u);
}

// Two merges that learn the same rule: the second changes nothing, and must
// not replace the backup of the hand-written file with a copy of the first
// merge's file. A change that leaves the database as it is keeps the file's
// own formatting too.
TEST_F(StoreTest, UnchangedDatabaseWritesNothing) {
  const std::string byHand = "<tarnel version='1'>\n<profile root='root'/>\n</tarnel>\n";
  ASSERT_TRUE(fileutil::Write(path_, byHand));
  // Leaves byHand in the backup and one rule in the file. If a later update wrote anyway, the
  // backup would turn into a copy of first.
  ASSERT_TRUE(Update(path_, [](Database& db) { return AddRule(db, "x"); }));
  const std::string first = Read(path_);
  struct stat before {};
  ASSERT_EQ(stat(path_.c_str(), &before), 0);
  const std::function<Result<void>(Database&)> unchanged[] = {
      [](Database& db) { return AddRule(db, "x"); },  // Put of an equal rule
      [](Database&) { return Result<void>{}; },
  };
  for (const auto& change : unchanged) {
    ASSERT_TRUE(Update(path_, change));
    EXPECT_EQ(Read(path_), first);
    EXPECT_EQ(Read(path_ + ".bak"), byHand);
    struct stat after {};
    ASSERT_EQ(stat(path_.c_str(), &after), 0);
    // An atomic replacement puts a new inode at the path, so this catches a rewrite even when the
    // bytes are the same.
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
    EXPECT_FALSE(Exists(path_ + ".lock"));
  }
  // Here no serialized version was ever stored, so the check covers the hand-made formatting and
  // the absence of a first backup.
  const std::string other = dir_ / "other.xml";
  ASSERT_TRUE(fileutil::Write(other, byHand));
  ASSERT_TRUE(Update(other, [](Database&) { return Result<void>{}; }));
  EXPECT_EQ(Read(other), byHand);
  EXPECT_FALSE(Exists(other + ".bak"));
}

// The backup holds the same rules as the file, so it is as private.
TEST_F(StoreTest, BackupKeepsThePermissions) {
  ASSERT_TRUE(Update(path_, [](Database& db) { return AddRule(db, "a"); }));
  // The mode changes from round to round, so a backup that kept the mode of the round before would
  // fail: 0600 is left over when 0640 is expected.
  const struct { mode_t file, backup; } cases[] = {{0600, 0600}, {0640, 0640}, {0604, 0604}};
  int rule = 0;
  for (const auto& c : cases) {
    ASSERT_EQ(chmod(path_.c_str(), c.file), 0);
    // The counter gives every round a new rule name. With a repeated name nothing would be written
    // and the backup would keep its old mode.
    ASSERT_TRUE(Update(path_, [&](Database& db) { return AddRule(db, "r" + std::to_string(rule++)); }));
    struct stat st {};
    ASSERT_EQ(stat((path_ + ".bak").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.backup) << std::oct << c.file;
  }
}

// A rules file kept as a link (say, into a folder under version control) is
// updated where it lives: the link stays, the target gets the rules, and the
// lock and backup lie beside the target, whichever spelling is used.
TEST_F(StoreTest, LinkedFileIsUpdatedThroughTheLink) {
  ASSERT_EQ(mkdir((dir_ / "real").c_str(), 0700), 0);
  const std::string target = dir_ / "real/rules.xml", link = dir_ / "link.xml";
  const std::string byHand = "<tarnel version='1'><profile root='root'/></tarnel>";
  ASSERT_TRUE(fileutil::Write(target, byHand));
  ASSERT_EQ(symlink("real/rules.xml", link.c_str()), 0);
  std::optional<Result<void>> inner;
  ASSERT_TRUE(Update(link, [&](Database& db) {
    EXPECT_TRUE(Exists(target + ".lock"));
    EXPECT_FALSE(Exists(link + ".lock"));
    inner = Update(
        target, [](Database& d) { return AddRule(d, "inner"); }, std::chrono::milliseconds(0));
    return AddRule(db, "x");
  }));
  ASSERT_TRUE(inner.has_value());
  EXPECT_FALSE(inner->has_value()) << "both spellings must take the same lock";
  ASSERT_TRUE(Update(link, [](Database& db) { return AddRule(db, "y"); }));
  struct stat st {};
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Load(target)->Profiles[0].Rules.size(), 2u);
  EXPECT_EQ(Load(target + ".bak")->Profiles[0].Rules.size(), 1u);
  EXPECT_FALSE(Exists(link + ".bak"));
  EXPECT_FALSE(Exists(target + ".lock"));
  EXPECT_FALSE(Exists(link + ".lock"));

  // A link to a file not made yet gets its target created.
  ASSERT_EQ(symlink("real/new/rules.xml", (dir_ / "dangling.xml").c_str()), 0);
  ASSERT_TRUE(Ensure(dir_ / "dangling.xml"));
  EXPECT_EQ(Read(dir_ / "real/new/rules.xml"), kEmpty);
  ASSERT_EQ(lstat((dir_ / "dangling.xml").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(StoreTest, FailuresChangeNothing) {
  ASSERT_TRUE(Update(path_, [](Database& db) { return AddRule(db, "x"); }));
  ASSERT_TRUE(Update(path_, [](Database& db) { return AddRule(db, "y"); }));
  const std::string file = Read(path_), backup = Read(path_ + ".bak");
  auto check = [&](const char* what, const Result<void>& r, const std::string& message) {
    ASSERT_FALSE(r.has_value()) << what;
    EXPECT_EQ(r.error().message, message) << what;
    EXPECT_EQ(Read(path_), file) << what;
    EXPECT_EQ(Read(path_ + ".bak"), backup) << what;
    EXPECT_FALSE(Exists(path_ + ".lock")) << what;
  };
  check("refused change", Update(path_, [](Database&) -> Result<void> { return Fail("no, thanks"); }), "no, thanks");
  check("invalid result",
        Update(path_,
               [](Database& db) {
                 Put(db, "", "root", MakeRule("/{}root/{}z", ""));
                 return Result<void>{};
               }),
        "invalid identification mode \"\"");
  check("unwritable value",
        Update(path_,
               [](Database& db) {
                 Rule r = MakeRule("/{}root/{}z", "name");
                 r.Origin = "\x01";
                 Put(db, "", "root", r);
                 return Result<void>{};
               }),
        "rules value \"\\x01\" cannot be written to XML");
  // An invalid file on disk is reported and left alone.
  ASSERT_TRUE(fileutil::Write(path_, "<tarnel version=\"3\"/>"));
  bool called = false;
  auto r = Update(path_, [&](Database&) -> Result<void> {
    called = true;
    return {};
  });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "rules: unsupported rules version 3");
  EXPECT_FALSE(called);
  EXPECT_EQ(Read(path_), "<tarnel version=\"3\"/>");
  EXPECT_FALSE(Exists(path_ + ".lock"));
}

TEST_F(StoreTest, LockIsExclusiveAndLeftoverLockFilesDoNotBlock) {
  // A second update while the first holds the lock waits for it, as long as
  // its patience lasts, and then gives up naming the lock file.
  std::optional<Result<void>> inner;
  ASSERT_TRUE(Update(path_, [&](Database& db) {
    EXPECT_TRUE(Exists(path_ + ".lock"));
    inner = Update(
        path_, [](Database& d) { return AddRule(d, "inner"); }, std::chrono::milliseconds(30));
    return AddRule(db, "outer");
  }));
  ASSERT_TRUE(inner.has_value());
  ASSERT_FALSE(inner->has_value());
  EXPECT_EQ(inner->error().message,
            std::string(kLocked) + "lock " + path_ + ".lock: still held by another process after 30 ms");
  EXPECT_FALSE(Exists(path_ + ".lock"));
  EXPECT_EQ(Load(path_)->Profiles[0].Rules.size(), 1u);

  // A lock file that nobody holds (left by a process that died, or by an
  // older version that locked by the file's existence) is taken, and gone
  // after the update.
  ASSERT_TRUE(fileutil::Write(path_ + ".lock", ""));
  ASSERT_TRUE(Update(path_, [](Database& db) { return AddRule(db, "after a leftover"); }));
  EXPECT_EQ(Load(path_)->Profiles[0].Rules.size(), 2u);
  EXPECT_FALSE(Exists(path_ + ".lock"));
}

TEST_F(StoreTest, UnwritableFolderIsReportedAsUnavailable) {
  // Permissions do not bind root; a folder of the process file system
  // refuses new files to everyone.
  std::string path = "/proc/rules.xml";
  if (geteuid() != 0) {
    // Without write permission on the folder the lock file cannot be created, so the update fails
    // before it reads or writes the rules.
    ASSERT_EQ(chmod(dir_.path().c_str(), 0500), 0);
    path = path_;
  }
  auto r = Update(path, [](Database& db) { return AddRule(db, "x"); });
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().message.starts_with(std::string(kLocked) + "open " + path + ".lock: ")) << r.error().message;
  EXPECT_FALSE(Exists(path));
}

TEST_F(StoreTest, Ensure) {
  ASSERT_TRUE(Ensure(dir_ / "new/rules.xml"));
  EXPECT_EQ(Read(dir_ / "new/rules.xml"), kEmpty);
  EXPECT_FALSE(Exists(dir_ / "new/rules.xml.bak"));

  // An existing valid file is only loaded.
  const std::string valid = "<tarnel version='2'><profile root='a'/></tarnel>";
  ASSERT_TRUE(fileutil::Write(path_, valid));
  EXPECT_TRUE(Ensure(path_));
  EXPECT_EQ(Read(path_), valid);

  // An existing invalid file is reported and left as it is.
  ASSERT_TRUE(fileutil::Write(path_, "<tarnel/>"));
  auto r = Ensure(path_);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "rules: unsupported rules version 0");
  EXPECT_EQ(Read(path_), "<tarnel/>");
  EXPECT_FALSE(Exists(path_ + ".bak"));
}

// Several processes update one file at the same time. Every update waits
// for its turn and succeeds; under the lock each process sees a complete
// file whose backup is the generation before it; readers without the lock
// always see a valid database; and no update is lost.
TEST_F(StoreTest, ConcurrentProcesses) {
  constexpr int kProcesses = 4;
  constexpr int kAttempts = 25;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid > 0) {
      children.push_back(pid);
      continue;
    }
    const std::string log = dir_ / "log-" + std::to_string(p);
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    int status = fd < 0 ? 3 : 0;
    for (int a = 0; a < kAttempts && status == 0; ++a) {
      std::string name = "p";
      name += std::to_string(p) + "-" + std::to_string(a);
      auto r = Update(path_, [&](Database& db) -> Result<void> {
        const size_t generation = db.Profiles.empty() ? 0 : db.Profiles[0].Rules.size();
        auto backup = base::ReadFile(path_ + ".bak");
        if (generation < 2) {
          if (backup) return Fail("unexpected backup at generation " + std::to_string(generation));
        } else {
          auto previous = backup ? LoadBytes(*backup) : Result<Database>(Fail(backup.error()));
          if (!previous || previous->Profiles[0].Rules.size() + 1 != generation) {
            return Fail("backup is not the previous generation of " + std::to_string(generation));
          }
          for (size_t i = 0; i + 1 < generation; ++i) {
            if (previous->Profiles[0].Rules[i].Path != db.Profiles[0].Rules[i].Path) {
              return Fail("backup differs from the current rules");
            }
          }
        }
        return AddRule(db, name);
      });
      if (r) {
        const std::string line = name + "\n";
        if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) status = 4;
      } else {
        const std::string line = "ERROR " + r.error().message + "\n";
        if (write(fd, line.data(), line.size()) < 0) status = 5;
        status = status == 0 ? 2 : status;
      }
    }
    _exit(status);
  }

  // Read without the lock while the writers run.
  int running = kProcesses, invalidReads = 0, reads = 0;
  std::string firstInvalid;
  std::vector<int> codes;
  while (running > 0) {
    auto db = Load(path_);
    ++reads;
    if (!db) {
      if (++invalidReads == 1) firstInvalid = db.error().message;
    }
    int status = 0;
    const pid_t done = waitpid(-1, &status, WNOHANG);
    if (done > 0) {
      --running;
      codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status));
    }
  }
  EXPECT_EQ(invalidReads, 0) << firstInvalid;
  for (int code : codes) EXPECT_EQ(code, 0);

  std::set<std::string> logged;
  for (int p = 0; p < kProcesses; ++p) {
    const std::string log = Read(dir_ / "log-" + std::to_string(p));
    size_t start = 0;
    for (size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = log.substr(start, end - start);
      EXPECT_FALSE(line.starts_with("ERROR")) << line;
      logged.insert("/{}root/{}" + line);
    }
  }
  auto final = Load(path_);
  ASSERT_TRUE(final.has_value()) << final.error().message;
  EXPECT_EQ(logged.size(), static_cast<size_t>(kProcesses * kAttempts));
  std::set<std::string> stored;
  for (const Rule& r : final->Profiles[0].Rules) stored.insert(r.Path);
  EXPECT_EQ(stored, logged);
  EXPECT_EQ(final->Profiles[0].Rules.size(), logged.size());
  if (logged.size() >= 2) {
    auto backup = Load(path_ + ".bak");
    ASSERT_TRUE(backup.has_value());
    EXPECT_EQ(backup->Profiles[0].Rules.size() + 1, logged.size());
  }
  EXPECT_FALSE(Exists(path_ + ".lock"));
  RecordProperty("successes", static_cast<int>(logged.size()));
  RecordProperty("reads", reads);
}

}  // namespace
}  // namespace tarnel::rules
