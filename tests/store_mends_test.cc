// The rules store and the atomic write as `tarnel merge` uses them, on real
// files: personal rules under a shared default, linked rules files, backups,
// outputs that are not regular files, and interrupted merges.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "support.h"
#include "support/leftovers.h"
#include "unruled.h"

namespace tarnel::e2e {
namespace {

using testing::HasTemporaries;

const std::string kExamples = std::string(TARNEL_SOURCE_DIR) + "/examples/";

Outcome Tarnel(const std::vector<std::string>& args) { return RunProgram(Program("tarnel"), args); }

bool IsLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool IsFifo(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

mode_t PermissionsOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

const std::string kMerged =
    "<list>\n  <item id=\"1\">A</item>\n  <item id=\"2\">b</item>\n  <item id=\"3\">c</item>\n</list>\n";

// The shared file's profile has a default whose order the learned rule
// follows; the personal file has no default, so the rule is stored there with
// the order that applied. Before, it said "default", the update failed
// validation, and so did every later merge.
TEST(StoreMends, PersonalRulesUnderASharedDefaultStayValid) {
  Unruled u;
  const std::string shared = u.dir / "shared.xml", personal = u.dir / "personal.xml";
  WriteText(shared,
            "<tarnel version=\"2\">\n  <profile root=\"list\">\n"
            "    <rule selector=\"*\" mode=\"name\" order=\"insignificant\"></rule>\n  </profile>\n</tarnel>\n");
  auto args = u.Args(shared);
  args.insert(args.end(), {"--user-rules", personal});
  for (int run = 0; run < 2; ++run) {
    Outcome o = Tarnel(args);
    ASSERT_EQ(o.code, 0) << "run " << run << ": " << o.err;
    EXPECT_EQ(ReadText(u.dir / "out.xml"), kMerged);
    Outcome valid = Tarnel({"rules", "validate", personal});
    EXPECT_EQ(valid.code, 0) << valid.err;
  }
  const std::string stored = ReadText(personal);
  EXPECT_NE(stored.find("order=\"insignificant\""), std::string::npos) << stored;
  EXPECT_EQ(stored.find("order=\"default\""), std::string::npos) << stored;
}

// A rules file kept as a link is updated where it lives: the link stays,
// the backup is beside the target and keeps the target's permissions.
TEST(StoreMends, LinkedRulesFileIsUpdatedThroughTheLink) {
  Unruled u;
  ::mkdir((u.dir / "real").c_str(), 0700);
  const std::string target = u.dir / "real/rules.xml", link = u.dir / "rules.xml";
  const std::string byHand = "<tarnel version='1'>\n  <profile root='other'/>\n</tarnel>\n";
  WriteText(target, byHand);
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  ASSERT_EQ(::symlink("real/rules.xml", link.c_str()), 0);
  Outcome o = Tarnel(u.Args(link));
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_TRUE(IsLink(link));
  EXPECT_NE(ReadText(target).find("<profile root=\"list\">"), std::string::npos);
  EXPECT_EQ(ReadText(target + ".bak"), byHand);
  EXPECT_EQ(PermissionsOf(target + ".bak"), 0600u);
  EXPECT_FALSE(Exists(link + ".bak"));
  EXPECT_FALSE(Exists(target + ".lock"));
}

// --output naming a FIFO (or a device such as /dev/null) is refused: the
// rename would replace it. A link as output is written through.
TEST(StoreMends, OutputMustBeARegularFile) {
  Unruled u;
  const std::string rules = u.dir / "rules.xml";
  const std::string fifo = u.dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto args = u.Args(rules);
  args.back() = fifo;
  Outcome o = Tarnel(args);
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.err, "write " + fifo + ": not a regular file\n");
  EXPECT_TRUE(IsFifo(fifo));
  EXPECT_FALSE(HasTemporaries(u.dir.path()));

  ::mkdir((u.dir / "real").c_str(), 0700);
  WriteText(u.dir / "real/out.xml", "old");
  ASSERT_EQ(::symlink("real/out.xml", (u.dir / "out-link.xml").c_str()), 0);
  args.back() = u.dir / "out-link.xml";
  o = Tarnel(args);
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_TRUE(IsLink(u.dir / "out-link.xml"));
  EXPECT_EQ(ReadText(u.dir / "real/out.xml"), kMerged);
}

// A running tarnel whose standard streams go to files in io; prepare runs
// in the child before the program starts.
pid_t Start(const TempDir& io, const std::vector<std::string>& args, const std::function<void()>& prepare) {
  std::vector<std::string> store = {Program("tarnel")};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string out = io / "out", err = io / "err";
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int in = ::open("/dev/null", O_RDONLY);
  const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (in < 0 || o < 0 || e < 0 || ::dup2(in, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) _exit(120);
  for (int s : {SIGHUP, SIGINT, SIGTERM, SIGXFSZ}) std::signal(s, SIG_DFL);
  // SIGXFSZ dumps core by default; the test has no use for the core.
  const struct rlimit noCore {};
  ::setrlimit(RLIMIT_CORE, &noCore);
  prepare();
  ::execv(argv[0], argv.data());
  _exit(121);
}

// A rules database of many profiles (16 MB): the rules update that stores
// the learned rule reads, checks and writes it under the lock for long
// enough (most of a second) that a watcher polling every millisecond sees
// the lock. A signal now must remove the lock and end the program as the
// signal does; the rules file is whole, as it was or as the update wrote it.
std::string ManyProfiles() {
  std::string db = "<tarnel version=\"1\">\n";
  for (int i = 0; i < 100'000; ++i) {
    const std::string root = "p" + std::to_string(i);
    db += "  <profile root=\"" + root + "\">\n    <rule path=\"/{}" + root +
          "/{}x\" mode=\"attribute\" order=\"significant\" origin=\"manual\">\n"
          "      <field name=\"id\"></field>\n    </rule>\n  </profile>\n";
  }
  return db + "</tarnel>\n";
}

TEST(StoreMends, InterruptedMergeRemovesTheRulesLock) {
  const std::string many = ManyProfiles();
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    Unruled u;
    TempDir io;
    const std::string rules = u.dir / "rules.xml";
    WriteText(rules, many);
    const pid_t pid = Start(io, u.Args(rules), [] {});
    ASSERT_GT(pid, 0);
    bool locked = false;
    while (!(locked = Exists(rules + ".lock")) && ::waitpid(pid, nullptr, WNOHANG) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(pid, locked ? signal : SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(locked) << ReadText(io / "err");
    ASSERT_TRUE(WIFSIGNALED(status)) << signal;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_FALSE(Exists(rules + ".lock")) << signal;
    const std::string now = ReadText(rules);
    EXPECT_TRUE(now == many || (now.starts_with(many.substr(0, 200)) && now.ends_with("</tarnel>\n")));
    EXPECT_FALSE(HasTemporaries(u.dir.path()));
    EXPECT_FALSE(Exists(u.dir / "out.xml"));
  }
}

// A file size limit below the result's size raises SIGXFSZ while the result
// is being written into its temporary file beside the output: the temporary
// file is removed and the output stays as it was.
TEST(StoreMends, InterruptedWriteRemovesTheTemporaryFile) {
  TempDir dir, io;
  for (const char* name : {"base.xml", "local.xml", "remote.xml", "rules.xml"}) {
    WriteText(dir / name, ReadText(kExamples + "catalog/" + name));
  }
  const std::string local = ReadText(dir / "local.xml");
  const pid_t pid = Start(io,
                          {"merge", "--base", dir / "base.xml", "--local", dir / "local.xml", "--remote",
                           dir / "remote.xml", "--rules", dir / "rules.xml"},
                          [] {
                            struct rlimit small {};
                            ::getrlimit(RLIMIT_FSIZE, &small);
                            small.rlim_cur = 256;
                            ::setrlimit(RLIMIT_FSIZE, &small);
                          });
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << ReadText(io / "err");
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_FALSE(HasTemporaries(dir.path()));
  EXPECT_FALSE(Exists(dir / "rules.xml.lock"));
  EXPECT_EQ(ReadText(dir / "local.xml"), local);
}

}  // namespace
}  // namespace tarnel::e2e
