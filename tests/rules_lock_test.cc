// Merges that share one rules file, as real `tarnel merge` processes: they
// take turns at the rules lock, and neither a holder killed outright nor a
// lock file left behind keeps the next merge from learning its rules.
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "fileutil/lock.h"
#include "support.h"
#include "unruled.h"

namespace tarnel::e2e {
namespace {

using Clock = std::chrono::steady_clock;

const std::string kMerged =
    "<list>\n  <item id=\"1\">A</item>\n  <item id=\"2\">b</item>\n  <item id=\"3\">c</item>\n</list>\n";

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A tarnel started without waiting for it; its standard output and error go
// to the files out and err in io.
pid_t Spawn(const TempDir& io, const std::vector<std::string>& args) {
  const std::string out = io / "out", err = io / "err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> store = {Program("tarnel")};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int ExitCode(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A process that takes the lock on path and holds it until it is killed.
pid_t HoldLock(const std::string& path) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    ::close(ready[0]);
    auto lock = fileutil::LockFile::Acquire(path);
    const char held = lock ? 'y' : 'n';
    if (::write(ready[1], &held, 1) != 1 || !lock) _exit(3);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char held = 'n';
  const bool ok = pid > 0 && ::read(ready[0], &held, 1) == 1 && held == 'y';
  ::close(ready[0]);
  if (!ok && pid > 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

// The learned rule is in the file once, in the one profile of the root.
void ExpectLearnedOnce(const std::string& rules) {
  const std::string stored = ReadText(rules);
  EXPECT_EQ(Count(stored, "<profile root=\"list\">"), 1u) << stored;
  EXPECT_EQ(Count(stored, "<rule selector=\"{}item\" mode=\"attribute\""), 1u) << stored;
  Outcome valid = RunProgram(Program("tarnel"), {"rules", "validate", rules});
  EXPECT_EQ(valid.code, 0) << valid.err;
  EXPECT_EQ(valid.out, "Valid rules database: 1 profiles\n");
}

// A merge that finds the rules locked waits. When the holder is then killed
// with SIGKILL, which leaves its lock file behind and runs no handler, the
// kernel has dropped the lock: the waiting merge stores its rule and writes
// its result, and the next merge goes through at once.
TEST(RulesLock, AKilledHolderDoesNotBlockTheNextMerge) {
  Unruled u;
  TempDir io;
  const std::string rules = u.dir / "rules.xml";
  const pid_t holder = HoldLock(rules + ".lock");
  ASSERT_GT(holder, 0);

  const pid_t merge = Spawn(io, u.Args(rules));
  ASSERT_GT(merge, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(::waitpid(merge, nullptr, WNOHANG), 0) << "the merge should wait for the lock: " << ReadText(io / "err");
  EXPECT_FALSE(Exists(rules)) << "nothing is written while another holds the lock";

  ASSERT_EQ(::kill(holder, SIGKILL), 0);
  EXPECT_EQ(ExitCode(holder), 128 + SIGKILL);
  EXPECT_EQ(ExitCode(merge), 0) << ReadText(io / "err");
  EXPECT_EQ(ReadText(u.dir / "out.xml"), kMerged);
  ExpectLearnedOnce(rules);
  EXPECT_FALSE(Exists(rules + ".lock"));

  // Killed again, now with nobody waiting: its lock file stays behind.
  const pid_t second = HoldLock(rules + ".lock");
  ASSERT_GT(second, 0);
  ASSERT_EQ(::kill(second, SIGKILL), 0);
  EXPECT_EQ(ExitCode(second), 128 + SIGKILL);
  ASSERT_TRUE(Exists(rules + ".lock"));
  ::unlink((u.dir / "out.xml").c_str());
  ::unlink(rules.c_str());
  Outcome next = RunProgram(Program("tarnel"), u.Args(rules));
  ASSERT_EQ(next.code, 0) << next.err;
  EXPECT_EQ(ReadText(u.dir / "out.xml"), kMerged);
  ExpectLearnedOnce(rules);
  EXPECT_FALSE(Exists(rules + ".lock"));
}

// A lock file from an older version, which took the file's existence for the
// lock, or from any program that died: nobody holds it, so it does not block,
// and the merge clears it away.
TEST(RulesLock, AnOldLeftoverLockFileDoesNotBlock) {
  Unruled u;
  const std::string rules = u.dir / "rules.xml";
  WriteText(rules + ".lock", "");
  Outcome o = RunProgram(Program("tarnel"), u.Args(rules));
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(ReadText(u.dir / "out.xml"), kMerged);
  ExpectLearnedOnce(rules);
  EXPECT_FALSE(Exists(rules + ".lock"));
}

// Eight merges start at once with one rules file that does not exist yet
// (nor its folder), and every one of them learns the same rule. They all
// succeed; the file ends up valid, holding the rule once (each merge reads
// the file under the lock and adds only what is missing); no lock file is
// left. Repeated, to give the races a few chances.
TEST(RulesLock, EightMergesShareOneNewRulesFile) {
  constexpr int kMerges = 8;
  constexpr int kRounds = 3;
  for (int round = 0; round < kRounds; ++round) {
    TempDir shared;
    const std::string rules = shared / "new/rules.xml";
    std::vector<Unruled> inputs(kMerges);
    std::vector<TempDir> io(kMerges);
    std::vector<pid_t> merges;
    const auto start = Clock::now();
    for (int m = 0; m < kMerges; ++m) merges.push_back(Spawn(io[m], inputs[m].Args(rules)));
    for (int m = 0; m < kMerges; ++m) {
      ASSERT_GT(merges[m], 0);
      EXPECT_EQ(ExitCode(merges[m]), 0) << "merge " << m << ": " << ReadText(io[m] / "err");
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    for (int m = 0; m < kMerges; ++m) {
      EXPECT_EQ(ReadText(inputs[m].dir / "out.xml"), kMerged) << "merge " << m;
      EXPECT_EQ(ReadText(io[m] / "err"), "") << "merge " << m;
    }
    ExpectLearnedOnce(rules);
    EXPECT_FALSE(Exists(rules + ".lock"));
    // The first writer finds no file, so there is no backup of an earlier one.
    EXPECT_FALSE(Exists(rules + ".bak"));
    RecordProperty("round" + std::to_string(round) + "_ms", static_cast<int>(took.count()));
    std::cout << "round " << round << ": " << kMerges << " merges in " << took.count() << " ms\n";
  }
}

// Eight merges at once, each of a document kind of its own, so that each
// adds a profile of its own to the one rules file: none of them is lost,
// as it would be if a merge wrote back a file read before another's write.
TEST(RulesLock, EightMergesLearningDifferentRulesLoseNone) {
  constexpr int kMerges = 8;
  TempDir shared;
  const std::string rules = shared / "rules.xml";
  std::vector<TempDir> dirs(kMerges), io(kMerges);
  std::vector<pid_t> merges;
  const auto start = Clock::now();
  for (int m = 0; m < kMerges; ++m) {
    const std::string root = "list" + std::to_string(m);
    const std::string item1 = "  <item id=\"1\">a</item>\n", item2 = "  <item id=\"2\">b</item>\n";
    WriteText(dirs[m] / "base.xml", "<" + root + ">\n" + item1 + item2 + "</" + root + ">\n");
    WriteText(dirs[m] / "local.xml",
              "<" + root + ">\n" + item1 + item2 + "  <item id=\"3\">c</item>\n</" + root + ">\n");
    WriteText(dirs[m] / "remote.xml", "<" + root + ">\n  <item id=\"1\">A</item>\n" + item2 + "</" + root + ">\n");
    merges.push_back(Spawn(io[m], {"merge", "--base", dirs[m] / "base.xml", "--local", dirs[m] / "local.xml",
                                   "--remote", dirs[m] / "remote.xml", "--rules", rules}));
  }
  for (int m = 0; m < kMerges; ++m) {
    ASSERT_GT(merges[m], 0);
    EXPECT_EQ(ExitCode(merges[m]), 0) << "merge " << m << ": " << ReadText(io[m] / "err");
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  RecordProperty("ms", static_cast<int>(took.count()));
  std::cout << kMerges << " merges writing " << kMerges << " profiles in " << took.count() << " ms\n";
  const std::string stored = ReadText(rules);
  for (int m = 0; m < kMerges; ++m) {
    EXPECT_EQ(Count(stored, "<profile root=\"list" + std::to_string(m) + "\">"), 1u) << stored;
  }
  EXPECT_EQ(Count(stored, "<rule selector=\"{}item\" mode=\"attribute\""), static_cast<size_t>(kMerges)) << stored;
  Outcome valid = RunProgram(Program("tarnel"), {"rules", "validate", rules});
  EXPECT_EQ(valid.out, "Valid rules database: 8 profiles\n") << valid.err;
  EXPECT_FALSE(Exists(rules + ".lock"));
}

}  // namespace
}  // namespace tarnel::e2e
