/*
 * Runs real shell commands and programs through RunChild and compares the reported status, the
 * copied output and the error texts with what the script must produce. Shell wraps a script for
 * /bin/sh with standard input unconnected. The cancellation and interrupt tests depend on the
 * order of their steps, because a Cancellation stays fired and signal handlers belong to the whole
 * process.
 */
#include "base/process.h"

#include <signal.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/files.h"

namespace tarnel::base {
namespace {

Result<ExitStatus> Shell(const std::string& script, std::ostream* out = nullptr, std::ostream* err = nullptr,
                         const Cancellation* cancel = nullptr) {
  return RunChild("/bin/sh", {"sh", "-c", script}, ChildIO{false, out, err}, cancel);
}

TEST(ProcessTest, ExitCodesAndSignals) {
  struct Case {
    std::string script;
    int code;
    int signal;
    std::string text;
  };
  // In the last two rows $$ is the shell's own process id, so the child dies by the signal and has
  // no exit code, which leaves code at -1.
  const std::vector<Case> cases = {
      {"exit 0", 0, 0, "exit status 0"},
      {"exit 5", 5, 0, "exit status 5"},
      {"exit 255", 255, 0, "exit status 255"},
      {"kill -TERM $$", -1, SIGTERM, "signal 15 (Terminated)"},
      {"kill -KILL $$", -1, SIGKILL, "signal 9 (Killed)"},
  };
  for (const Case& c : cases) {
    const Result<ExitStatus> r = Shell(c.script);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->code, c.code) << c.script;
    EXPECT_EQ(r->signal, c.signal) << c.script;
    EXPECT_EQ(r->Exited(), c.signal == 0);
    EXPECT_EQ(r->Describe(), c.text);
  }
}

TEST(ProcessTest, ProgramsWithoutFolderAreSearchedOnPath) {
  const Result<ExitStatus> found = RunChild("sh", {"sh", "-c", "exit 4"}, ChildIO{}, nullptr);
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(found->code, 4);
  const Result<ExitStatus> missing = RunChild("tarnel-no-such-program", {"x"}, ChildIO{}, nullptr);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "start tarnel-no-such-program: No such file or directory");
}

TEST(ProcessTest, OutputsAreCopiedWhole) {
  // More than a pipe holds, on both streams, interleaved.
  std::ostringstream out, err;
  // Each stream gets 3 x 100000 bytes, more than the 65536 a Linux pipe holds by default. Reading
  // one stream to its end before the other would leave the child blocked on the full one.
  const Result<ExitStatus> r = Shell(
      "i=0; while [ $i -lt 3 ]; do head -c 100000 /dev/zero | tr '\\0' o; head -c 100000 /dev/zero | tr '\\0' e >&2;"
      " i=$((i+1)); done; printf end",
      &out, &err);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->code, 0);
  EXPECT_EQ(out.str(), std::string(300000, 'o') + "end");
  EXPECT_EQ(err.str(), std::string(300000, 'e'));
}

TEST(ProcessTest, StandardInputIsNotConnected) {
  std::ostringstream out;
  const Result<ExitStatus> r = Shell("wc -c", &out);
  ASSERT_TRUE(r);
  EXPECT_EQ(out.str(), "0\n");
}

TEST(ProcessTest, CancellationKillsTheChild) {
  Cancellation cancel;
  std::thread firer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancel.Fire();
  });
  // exec puts sleep in the shell's place, so the kill reaches sleep itself and no grandchild
  // outlives the test.
  const Result<ExitStatus> r = Shell("exec sleep 60", nullptr, nullptr, &cancel);
  firer.join();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->signal, SIGKILL);
  EXPECT_TRUE(cancel.Fired());

  // The same object is still fired, so this child is refused before it starts.
  const Result<ExitStatus> again = Shell("exit 0", nullptr, nullptr, &cancel);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "start /bin/sh: cancelled");
}

int custom_calls = 0;
void Custom(int) { ++custom_calls; }

TEST(ProcessTest, InterruptScopeFiresAndRestores) {
  struct sigaction custom {
  }, saved{};
  // A recognisable handler goes in first, so that its count shows whether the scope replaced it
  // and later put it back.
  custom.sa_handler = Custom;
  sigemptyset(&custom.sa_mask);
  ASSERT_EQ(sigaction(SIGINT, &custom, &saved), 0);
  {
    Cancellation cancel;
    InterruptScope scope(cancel);
    raise(SIGINT);
    EXPECT_TRUE(cancel.Fired());
    EXPECT_EQ(custom_calls, 0);
  }
  // The scope has ended, so this signal reaches Custom and the count goes from 0 to 1.
  raise(SIGINT);
  EXPECT_EQ(custom_calls, 1);
  sigaction(SIGINT, &saved, nullptr);
}

TEST(ProcessTest, ExecutableDirHoldsThisProgram) {
  const Result<std::string> dir = ExecutableDir();
  ASSERT_TRUE(dir) << dir.error().message;
  EXPECT_EQ(dir->front(), '/');
  // The test binary must be called base_test for this to hold.
  EXPECT_TRUE(Stat(*dir + "/base_test"));
}

}  // namespace
}  // namespace tarnel::base
