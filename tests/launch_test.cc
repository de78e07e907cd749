// The launching commands of the real tarnel binary, run from a temporary
// folder beside a stand-in tarnel-ui that records its arguments.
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
#include "base/process.h"
#include "support/temp_dir.h"

namespace {

using tarnel::base::ReadFile;
using tarnel::base::Stat;

// The code stays -1 when the child could not be run, a value that no test expects.
struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

class LaunchCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every path below is built by appending to dir_; if it were empty, they would start at the
    // root, such as /tarnel-ui.
    ASSERT_FALSE(dir_.empty());
    ASSERT_EQ(std::system(("cp " TARNEL_BIN_DIR "/tarnel " + dir_ + "/tarnel").c_str()), 0);
    // The stand-in: arguments to ui.args, its parent (tarnel) to ui.parent,
    // a line on each output, and the exit code from ui.exit (default 0);
    // with ui.wait present it waits until killed.
    ui_ = dir_ + "/tarnel-ui";
    // The script writes ui.pid before ui.parent, so whoever sees ui.parent can rely on ui.pid. The
    // exec keeps the recorded process number for sleep, which makes it the number of the process
    // that must die. The temporary stream closes at the end of this statement, so the script is
    // complete before it runs.
    std::ofstream(ui_) << "#!/bin/sh\n"
                          "d=$(dirname \"$0\")\n"
                          "printf '%s\\n' \"$@\" > \"$d/ui.args\"\n"
                          "echo ui-out; echo ui-err >&2\n"
                          "if [ -e \"$d/ui.wait\" ]; then\n"
                          "  echo $$ > \"$d/ui.pid\"; echo $PPID > \"$d/ui.parent\"; exec sleep 60\n"
                          "fi\n"
                          "exit $(cat \"$d/ui.exit\" 2>/dev/null || echo 0)\n";
    chmod(ui_.c_str(), 0755);
    for (const char* name : {"b.xml", "l.xml", "r.xml"}) std::ofstream(dir_ + "/" + name) << "<r/>";
    // The default rules path is derived from this variable, so the tests get a predictable one
    // inside the folder.
    setenv("LOCALAPPDATA", (dir_ + "/appdata").c_str(), 1);
  }
  // The variable belongs to the whole test process and would otherwise carry over into later
  // tests.
  void TearDown() override { unsetenv("LOCALAPPDATA"); }

  // Tarnel runs the copied tarnel inside the folder.
  Outcome Tarnel(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"sh", "-c", "cd \"$0\" && exec ./tarnel \"$@\"", dir_};
    argv.insert(argv.end(), args.begin(), args.end());
    std::ostringstream out, err;
    Outcome run;
    const auto exit = tarnel::base::RunChild("/bin/sh", argv, tarnel::base::ChildIO{false, &out, &err}, nullptr);
    EXPECT_TRUE(exit) << exit.error().message;
    if (exit) run.code = exit->code;
    run.out = out.str();
    run.err = err.str();
    return run;
  }

  // The file outlives a run, so a caller that starts tarnel repeatedly has to delete it first to
  // tell a new start from an old one.
  std::string Args() {
    auto text = ReadFile(dir_ + "/ui.args");
    return text ? *text : "(not started)";
  }

  std::string Lines(const std::vector<std::string>& items) {
    std::string s;
    for (const std::string& i : items) s += i + "\n";
    return s;
  }

  // Must stay declared before dir_, which is initialized from it; members are initialized in order
  // of declaration.
  const tarnel::testing::TempDir tmp_;
  const std::string dir_ = tmp_.path();
  std::string ui_;
};

TEST_F(LaunchCommandTest, CommandsStartTheApplicationInTheirMode) {
  const std::string rules = dir_ + "/appdata/Tarnel/rules.xml";
  const std::string b = dir_ + "/b.xml", l = dir_ + "/l.xml", r = dir_ + "/r.xml";
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> seen;
  };
  // Paths arrive absolute and cleaned, so x/../r.xml becomes r.xml in the folder, and flags arrive
  // in a fixed order whatever was typed. mergetool and compare add --relaxed and --fallback lines
  // unless switched off; ui adds neither. Without a mode, ui opens merge when versions are given
  // and rules otherwise, and the rules editor without versions defaults to rules.xml in the
  // current folder instead of the personal one.
  const std::vector<Case> cases = {
      {{"mergetool", "--base", "b.xml", "--local", "l.xml", "--remote", "r.xml", "--output", "o.xml"},
       {"merge", "--rules", rules, "--base", b, "--local", l, "--remote", r, "--output", dir_ + "/o.xml", "--relaxed",
        "--fallback", "lines"}},
      {{"compare", "--base", "./b.xml", "--local", "l.xml", "--remote", "x/../r.xml", "--output", "l.xml",
        "--user-rules", "me.xml"},
       {"compare", "--rules", rules, "--base", b, "--local", l, "--remote", r, "--user-rules", dir_ + "/me.xml",
        "--output", l, "--relaxed", "--fallback", "lines"}},
      {{"mergetool", "--base", "b.xml", "--local", "l.xml", "--remote", "r.xml", "--output", "o.xml", "--relaxed=false",
        "--fallback="},
       {"merge", "--rules", rules, "--base", b, "--local", l, "--remote", r, "--output", dir_ + "/o.xml"}},
      {{"ui", "--base", "b.xml", "--local", "l.xml", "--remote", "r.xml", "--output", "o.xml", "--rules", "x.xml"},
       {"merge", "--rules", dir_ + "/x.xml", "--base", b, "--local", l, "--remote", r, "--output", dir_ + "/o.xml"}},
      {{"ui", "rules", "--base", "b.xml", "--local", "l.xml", "--remote", "r.xml"},
       {"rules", "--rules", rules, "--base", b, "--local", l, "--remote", r}},
      {{"ui", "rules"}, {"rules", "--rules", dir_ + "/rules.xml"}},
      {{"ui"}, {"rules", "--rules", dir_ + "/rules.xml"}},
      {{"ui", "--rules", "mine.xml"}, {"rules", "--rules", dir_ + "/mine.xml"}},
  };
  for (const Case& c : cases) {
    unlink((dir_ + "/ui.args").c_str());
    const Outcome run = Tarnel(c.args);
    EXPECT_EQ(run.code, 0) << c.args[0] << "\n" << run.err;
    EXPECT_EQ(Args(), Lines(c.seen));
    EXPECT_EQ(run.out, "ui-out\n");
    EXPECT_EQ(run.err, "ui-err\n");
  }
}

TEST_F(LaunchCommandTest, ExitCodesOfTheApplication) {
  struct Case {
    std::string code;
    int result;
    std::string message;
  };
  // Codes 0 and 3 pass through unchanged, while 1 and 2 both become 2 with a message naming the
  // original code.
  const std::vector<Case> cases = {
      {"0", 0, ""},
      {"3", 3, ""},
      {"1", 2, "интерактивное приложение завершилось с кодом 1\n"},
      {"2", 2, "интерактивное приложение завершилось с кодом 2\n"},
  };
  for (const Case& c : cases) {
    std::ofstream(dir_ + "/ui.exit") << c.code;
    const Outcome run = Tarnel({"ui", "rules"});
    EXPECT_EQ(run.code, c.result) << c.code;
    EXPECT_EQ(run.err, "ui-err\n" + c.message);
  }
  unlink(ui_.c_str());
  const Outcome missing = Tarnel({"ui", "rules"});
  EXPECT_EQ(missing.code, 2);
  // As in a console-only build or package: nothing beside tarnel.
  EXPECT_EQ(missing.err, "настольное приложение не установлено: нет " + ui_ + "\n");
  for (const char* command : {"compare", "mergetool"}) {
    // The added "o" keeps the output path different from base and remote, since an equal path is
    // refused with another message.
    const Outcome again = Tarnel({command, "--base", ui_, "--local", ui_, "--remote", ui_, "--output", ui_ + "o"});
    EXPECT_EQ(again.code, 2) << command;
    EXPECT_EQ(again.err, missing.err) << command;
  }
}

TEST_F(LaunchCommandTest, RefusedOptionsStartNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The ./b.xml case shows that output and base are compared as resolved paths, not as typed text.
  const std::vector<Case> cases = {
      {{"mergetool"}, "нужны --base, --local, --remote и --rules\n"},
      {{"compare", "--base", "b.xml", "--local", "l.xml", "--remote", "r.xml"},
       "укажите --output; он может совпадать с --local\n"},
      {{"mergetool", "--base", "b.xml", "--local", "l.xml", "--remote", "r.xml", "--output", "./b.xml"},
       "результат не должен заменять base или remote\n"},
      {{"ui", "rules", "--output", "o.xml"}, "отдельный редактор принимает только --rules\n"},
      {{"ui", "edit"}, "неизвестный режим \"edit\"\n"},
      {{"compare", "rules"}, "неизвестные аргументы: [rules]\n"},
  };
  for (const Case& c : cases) {
    const Outcome run = Tarnel(c.args);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err, c.err);
    EXPECT_FALSE(Stat(dir_ + "/ui.args"));
  }
}

TEST_F(LaunchCommandTest, HelpListsEveryFlag) {
  // Help asked for alone goes to standard output with exit code 0; a wrong
  // flag is a usage error with the same list on standard error.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"ui", "--help"}, std::vector<std::string>{"compare", "-h"},
        std::vector<std::string>{"mergetool", "--bogus"}}) {
    const Outcome run = Tarnel(args);
    const bool help = args[1] != "--bogus";
    EXPECT_EQ(run.code, help ? 0 : 2);
    // The same flag list is expected either way; only the stream and the heading above it differ.
    const std::string& shown = help ? run.out : run.err;
    EXPECT_NE(shown.find(help ? "\nFlags:\n" : "Usage of tarnel-ui:"), std::string::npos) << shown;
    for (const char* text : {"-rules string\n    \tXML-файл правил",
                             "-user-rules string\n    \tдополнительная личная база; --rules имеет приоритет",
                             "-base string\n    \tобщий предок", "-local string\n    \tлокальная версия",
                             "-remote string\n    \tвторая версия", "-output string\n    \tфайл результата"}) {
      EXPECT_NE(shown.find(text), std::string::npos) << text << "\n" << shown;
    }
    EXPECT_FALSE(Stat(dir_ + "/ui.args"));
  }
}

TEST_F(LaunchCommandTest, InterruptKillsTheApplication) {
  for (const int sig : {SIGINT, SIGTERM}) {
    // Without this the second round would read the first round's process number and signal a
    // process that has already ended.
    unlink((dir_ + "/ui.parent").c_str());
    std::ofstream(dir_ + "/ui.wait") << "";
    // Tarnel() blocks until the program exits, so the signal has to come from another thread.
    std::thread interrupter([&] {
      while (!Stat(dir_ + "/ui.parent")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // Wait for the line end too: the file exists before it is written.
      std::string text;
      while ((text = ReadFile(dir_ + "/ui.parent").value_or("")).find('\n') == std::string::npos) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      kill(std::atoi(text.c_str()), sig);
    });
    const Outcome run = Tarnel({"ui", "rules"});
    interrupter.join();
    EXPECT_EQ(run.code, 3) << sig << "\n" << run.err;
    EXPECT_EQ(run.err, "ui-err\n");
    const pid_t ui_pid = std::atoi(ReadFile(dir_ + "/ui.pid").value_or("0").c_str());
    // Signal 0 delivers nothing and only asks whether the process exists. The check for a positive
    // number matters because kill(0, 0) addresses the test's own process group and would succeed.
    EXPECT_TRUE(ui_pid > 0 && kill(ui_pid, 0) != 0);  // the application is gone
  }
}

}  // namespace
