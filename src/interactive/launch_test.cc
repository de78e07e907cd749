#include "interactive/launch.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/files.h"
#include "support/temp_dir.h"

namespace tarnel::interactive {
namespace {

// Each test gets a folder with stand-in programs written as shell scripts.
// A stand-in records its arguments (one per line) in <script>.args and what
// it read from standard input in <script>.in.
class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  std::string Script(const std::string& name, const std::string& body) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n"
                        << "printf '%s\\n' \"$@\" > \"$0.args\"\n"
                        << "cat > \"$0.in\"\n"
                        << body;
    chmod(path.c_str(), 0755);
    return path;
  }

  // WaitFor waits until path holds a whole line (a stand-in announcing that
  // it runs): the file exists before the shell has written to it, and a
  // stand-in stopped in between would leave it empty.
  static void WaitFor(const std::string& path) {
    for (;;) {
      auto text = base::ReadFile(path);
      if (text && text->ends_with('\n')) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  static Options Merge() {
    return Options{"merge", "/r/rules.xml", "", "/d/b.xml", "/d/l.xml", "/d/r.xml", "/d/o.xml"};
  }

  const tarnel::testing::TempDir tmp_;
  const std::string dir_ = tmp_.path();
};

TEST_F(LaunchTest, ExitCodesAndMessages) {
  struct Case {
    std::string body;
    int result;
    std::string err_tail;  // what Launch itself adds after the child's own errors
  };
  const std::vector<Case> cases = {
      {"exit 0\n", 0, ""},
      {"exit 3\n", 3, ""},
      {"exit 1\n", 2, "интерактивное приложение завершилось с кодом 1\n"},
      {"exit 2\n", 2, "интерактивное приложение завершилось с кодом 2\n"},
      {"exit 42\n", 2, "интерактивное приложение завершилось с кодом 42\n"},
  };
  for (const Case& c : cases) {
    const std::string ui = Script("ui", "echo to-out\necho to-err >&2\n" + c.body);
    std::ostringstream out, err;
    EXPECT_EQ(Launch(nullptr, ui, out, err, Merge()), c.result) << c.body;
    EXPECT_EQ(out.str(), "to-out\n");
    EXPECT_EQ(err.str(), "to-err\n" + c.err_tail) << c.body;
    EXPECT_EQ(*base::ReadFile(ui + ".in"), "");  // standard input is not connected
  }
}

TEST_F(LaunchTest, FailuresToStart) {
  const std::string missing = dir_ + "/tarnel-ui";
  const std::string plain = dir_ + "/plain";
  std::ofstream(plain) << "not a program";
  const std::string dies = Script("dies", "kill -9 $$\n");
  struct Case {
    std::string program;
    std::string message;
  };
  const std::vector<Case> cases = {
      {missing, "не удалось запустить " + missing + ": start " + missing + ": No such file or directory\n"},
      {plain, "не удалось запустить " + plain + ": start " + plain + ": Permission denied\n"},
      {dies, "не удалось запустить " + dies + ": signal 9 (Killed)\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(Launch(nullptr, c.program, out, err, Merge()), 2);
    EXPECT_EQ(err.str(), c.message);
  }
  // Without a program path the application is looked up beside the running
  // executable (this test binary, which has none beside it): not installed.
  const std::string beside = *base::ExecutableDir() + "/tarnel-ui";
  if (!base::Stat(beside)) {
    std::ostringstream out, err;
    EXPECT_EQ(Launch(nullptr, "", out, err, Merge()), 2);
    EXPECT_EQ(err.str(), "настольное приложение не установлено: нет " + beside + "\n");
  }
}

TEST_F(LaunchTest, ArgumentOrder) {
  struct Case {
    Options options;
    std::string args;
  };
  const std::vector<Case> cases = {
      {Options{"rules", "/r/rules.xml", "", "", "", "", ""}, "rules\n--rules\n/r/rules.xml\n"},
      {Options{"merge", "/r/rules.xml", "/r/me.xml", "/d/b.xml", "/d/l.xml", "/d/r.xml", "/d/o.xml"},
       "merge\n--rules\n/r/rules.xml\n--base\n/d/b.xml\n--local\n/d/l.xml\n--remote\n/d/r.xml\n"
       "--user-rules\n/r/me.xml\n--output\n/d/o.xml\n"},
      {Options{"rules", "/r/rules.xml", "", "/d/b.xml", "/d/l.xml", "/d/r.xml", ""},
       "rules\n--rules\n/r/rules.xml\n--base\n/d/b.xml\n--local\n/d/l.xml\n--remote\n/d/r.xml\n"},
      {Options{"compare", "/r/a b.xml", "", "/d/-b", "/d/l", "/d/r", "/d/o"},
       "compare\n--rules\n/r/a b.xml\n--base\n/d/-b\n--local\n/d/l\n--remote\n/d/r\n--output\n/d/o\n"},
      {Options{"merge", "/r/x.xml", "", "/d/b", "/d/l", "/d/r", "/d/o", true, "lines"},
       "merge\n--rules\n/r/x.xml\n--base\n/d/b\n--local\n/d/l\n--remote\n/d/r\n--output\n/d/o\n"
       "--relaxed\n--fallback\nlines\n"},
  };
  for (const Case& c : cases) {
    const std::string ui = Script("ui", "exit 0\n");
    std::ostringstream out, err;
    EXPECT_EQ(Launch(nullptr, ui, out, err, c.options), 0);
    EXPECT_EQ(*base::ReadFile(ui + ".args"), c.args);
  }
}

// The stand-in waits until it is killed; it writes its process id first.
std::string Waiting() { return "echo $$ > \"$0.pid\"\nexec sleep 60\n"; }

bool Gone(const std::string& pid_file) {
  const pid_t pid = std::atoi(base::ReadFile(pid_file)->c_str());
  return pid > 0 && kill(pid, 0) != 0;
}

TEST_F(LaunchTest, CancellationKillsTheApplication) {
  const std::string ui = Script("ui", Waiting());
  base::Cancellation cancel;
  std::thread firer([&] {
    WaitFor(ui + ".pid");
    cancel.Fire();
  });
  std::ostringstream out, err;
  EXPECT_EQ(Launch(&cancel, ui, out, err, Merge()), 3);
  firer.join();
  EXPECT_EQ(err.str(), "");
  EXPECT_TRUE(Gone(ui + ".pid"));

  // A cancellation that fired before the start gives 3 without a start.
  const std::string never = Script("never", "exit 0\n");
  std::ostringstream out2, err2;
  EXPECT_EQ(Launch(&cancel, never, out2, err2, Merge()), 3);
  EXPECT_FALSE(base::Stat(never + ".args"));
}

TEST_F(LaunchTest, ConsoleInterruptKillsTheApplication) {
  for (const int sig : {SIGINT, SIGTERM}) {
    struct sigaction before {};
    sigaction(sig, nullptr, &before);
    const std::string ui = Script("ui", Waiting());
    unlink((ui + ".pid").c_str());
    std::thread interrupter([&] {
      WaitFor(ui + ".pid");
      kill(getpid(), sig);
    });
    std::ostringstream out, err;
    EXPECT_EQ(LaunchWithInterrupt(ui, out, err, Merge()), 3) << sig;
    interrupter.join();
    EXPECT_EQ(err.str(), "");
    EXPECT_TRUE(Gone(ui + ".pid"));
    struct sigaction after {};
    sigaction(sig, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);  // the previous handler is back
  }
}

}  // namespace
}  // namespace tarnel::interactive
