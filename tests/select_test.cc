// The real tarnel-select, copied into a temporary folder beside a stand-in
// tarnel-ui, with stand-ins for the other compare tools in a tools folder.
// No display is named, so that the selector's own failures go to standard
// error only and no error box waits for a user.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/files.h"
#include "base/process.h"
#include "support/temp_dir.h"

namespace {

using tarnel::base::ReadFile;
using tarnel::base::Stat;

// Runs a copy of the selector through a shell pipe and checks its exit code, its two outputs and
// the argument lists it hands to the compare tools. SetUp gives each test a fresh folder with the
// copy and two recording scripts; Flags builds a full command line, Select runs it and returns
// this struct. The tests then read the .args and .in files that the scripts leave beside
// themselves. A missing .args file means that the tool was not started, so a loop reusing a script
// has to delete the old record before it can check for that.
struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

class SelectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // A fatal failure in SetUp keeps the test body from running. With an empty dir_, the paths
    // below would start at the file system root.
    ASSERT_FALSE(dir_.empty());
    ASSERT_EQ(std::system(("cp " TARNEL_BIN_DIR "/tarnel-select " + dir_ + "/tarnel-select").c_str()), 0);
    mkdir((dir_ + "/tools").c_str(), 0700);
    ui_ = StandIn(dir_ + "/tarnel-ui");
    araxis_ = StandIn(dir_ + "/tools/araxis-compare");
  }

  // A stand-in records its arguments in <path>.args and its standard input
  // in <path>.in, writes a line on each output, and exits with the code in
  // <path>.exit (default 0).
  static std::string StandIn(const std::string& path) {
    // The unnamed stream is closed at the end of this statement, so the script is complete before
    // it is run. Its printf writes one argument per line, the form that Lines builds for
    // comparison.
    std::ofstream(path) << "#!/bin/sh\n"
                           "printf '%s\\n' \"$@\" > \"$0.args\"\n"
                           "cat > \"$0.in\"\n"
                           "echo tool-out; echo tool-err >&2\n"
                           "exit $(cat \"$0.exit\" 2>/dev/null || echo 0)\n";
    chmod(path.c_str(), 0755);
    return path;
  }

  // Select runs the copied selector with args, feeding input on its
  // standard input.
  Outcome Select(const std::vector<std::string>& args, const std::string& input = "") {
    // With sh -c, the first word after the script becomes $0, here the input, and the next becomes
    // $1, the selector's path. The shift leaves only args in "$@". printf %s adds no newline, so
    // the input arrives unchanged, and the pipeline's exit status is that of its last command, the
    // selector.
    std::vector<std::string> argv = {"sh", "-c", "p=$1; shift; printf %s \"$0\" | \"$p\" \"$@\"", input,
                                     dir_ + "/tarnel-select"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::ostringstream out, err;
    Outcome run;
    const auto exit = tarnel::base::RunChild("/bin/sh", argv, tarnel::base::ChildIO{false, &out, &err}, nullptr);
    EXPECT_TRUE(exit) << exit.error().message;
    // If the shell could not be started, code keeps its initial -1, which no exit status equals.
    if (exit) run.code = exit->code;
    run.out = out.str();
    run.err = err.str();
    return run;
  }

  // Tests edit this list by position: index 9 is the --rules value, and the last two entries are
  // --araxis and its value.
  std::vector<std::string> Flags(const std::string& output) {
    return {"--base",   "/d/base.xml", "--local", "/d/local.xml", "--remote", "/d/remote.xml",
            "--output", output,        "--rules", "/r/rules.xml", "--araxis", araxis_};
  }

  static std::string Lines(const std::vector<std::string>& items) {
    std::string s;
    for (const std::string& i : items) s += i + "\n";
    return s;
  }

  // The placeholder makes a comparison with a missing record fail with readable text.
  static std::string Text(const std::string& path) { return ReadFile(path).value_or("(not started)"); }

  // Must stay declared before dir_: members are initialised in declaration order, and dir_ is
  // built from tmp_.path().
  const tarnel::testing::TempDir tmp_;
  const std::string dir_ = tmp_.path();
  std::string ui_;
  std::string araxis_;
};

TEST_F(SelectTest, OutputExtensionChoosesTheTool) {
  struct Case {
    std::string output;
    bool xml;
  };
  // Only the ending of the last path component counts, in any letter case. In "/d/a.xml/result"
  // the .xml belongs to a folder, and in the backslash case the text after the last dot is
  // "xml\result".
  const std::vector<Case> cases = {
      {"/d/Result.XML", true},       {"/d/result.xml", true}, {"/d/dir.d/file.XmL", true},
      {"/d/result.xml.orig", false}, {"/d/data.json", false}, {"/d/a.xml/result", false},
      {"/d/a.xml\\result", false},   {"/d/noext", false},     {"/d/.xmlx", false},
  };
  for (const Case& c : cases) {
    // All cases share the two scripts. Without this, the record from "/d/file.XmL"-like rows would
    // still exist when the fourth case expects tarnel-ui not to have started.
    unlink((ui_ + ".args").c_str());
    unlink((araxis_ + ".args").c_str());
    const Outcome run = Select(Flags(c.output), "input-text");
    EXPECT_EQ(run.code, 0) << c.output << "\n" << run.err;
    EXPECT_EQ(run.out, "tool-out\n");
    EXPECT_EQ(run.err, "tool-err\n");
    if (c.xml) {
      EXPECT_EQ(Text(ui_ + ".args"),
                Lines({"merge", "--rules", "/r/rules.xml", "--base", "/d/base.xml", "--local", "/d/local.xml",
                       "--remote", "/d/remote.xml", "--output", c.output, "--relaxed", "--fallback", "lines"}))
          << c.output;
      EXPECT_FALSE(Stat(araxis_ + ".args")) << c.output;
      EXPECT_EQ(Text(ui_ + ".in"), "input-text");  // standard input passed through
    } else {
      EXPECT_EQ(Text(araxis_ + ".args"),
                Lines({"/merge", "/wait", "/a2", "/3", "/d/local.xml", "/d/base.xml", "/d/remote.xml", c.output}))
          << c.output;
      EXPECT_FALSE(Stat(ui_ + ".args")) << c.output;
      EXPECT_EQ(Text(araxis_ + ".in"), "input-text");
    }
  }
}

TEST_F(SelectTest, ExitCodesPassThrough) {
  for (const std::string& tool : {ui_, araxis_}) {
    for (const int code : {0, 1, 3, 7}) {
      std::ofstream(tool + ".exit") << code;
      // The output's extension decides which of the two scripts runs, so it has to match the tool
      // whose .exit file was just written.
      const Outcome run = Select(Flags(tool == ui_ ? "/d/o.xml" : "/d/o.txt"));
      EXPECT_EQ(run.code, code) << tool;
      EXPECT_EQ(run.err, "tool-err\n");
    }
  }
  // A tool ended by a signal has no exit code: -1, seen as 255.
  std::ofstream(araxis_) << "#!/bin/sh\nkill -9 $$\n";
  // Rewriting the existing script keeps its execute permission. An exit status holds only the low
  // 8 bits, so -1 arrives as 255.
  EXPECT_EQ(Select(Flags("/d/o.txt")).code, 255);
}

TEST_F(SelectTest, OwnFailures) {
  const std::string missing_message = "нужны --base, --local, --remote, --output, --rules, --araxis\n";
  std::vector<std::string> no_araxis = Flags("/d/o.xml");
  // Drops both --araxis and its value, leaving 10 of the 12 entries.
  no_araxis.resize(no_araxis.size() - 2);
  std::vector<std::string> empty_rules = Flags("/d/o.xml");
  // The flag is still given, but an empty value is reported like a missing one.
  empty_rules[9] = "";
  std::vector<std::string> extra = Flags("/d/o.xml");
  extra.push_back("more");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {no_araxis, missing_message},  // reported even for an XML output
      {empty_rules, missing_message},
      {extra, missing_message},
      {{}, missing_message},
  };
  for (const Case& c : cases) {
    const Outcome run = Select(c.args);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err, c.err);
    EXPECT_FALSE(Stat(ui_ + ".args"));
  }

  // The .txt output matters here: an .xml one would start tarnel-ui and never reach the wrong
  // path.
  std::vector<std::string> wrong_araxis = Flags("/d/o.txt");
  wrong_araxis.back() = dir_ + "/tools/missing";
  Outcome run = Select(wrong_araxis);
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.err, "start " + dir_ + "/tools/missing: No such file or directory\n");

  // The --araxis value stays valid, so the expected error also shows that the selector does not
  // fall back to that tool.
  unlink(ui_.c_str());
  run = Select(Flags("/d/o.xml"));
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.err, "start " + ui_ + ": No such file or directory\n");
}

TEST_F(SelectTest, EachKnownToolGetsItsOwnArguments) {
  struct Case {
    std::string tool;  // the --araxis value; stand-ins live in tools/
    std::vector<std::string> args;
  };
  const std::string tools = dir_ + "/tools/";
  const std::vector<std::string> general = {"/merge",       "/wait",       "/a2",           "/3",
                                            "/d/local.xml", "/d/base.xml", "/d/remote.xml", "/d/o.txt"};
  const std::vector<Case> cases = {
      {tools + "meld", {"--output", "/d/o.txt", "/d/local.xml", "/d/base.xml", "/d/remote.xml"}},
      {tools + "kdiff3", {"/d/base.xml", "/d/local.xml", "/d/remote.xml", "-o", "/d/o.txt"}},
      {tools + "bcompare", {"/d/local.xml", "/d/remote.xml", "/d/base.xml", "-mergeoutput=/d/o.txt"}},
      {tools + "vimdiff",
       {"-f", "-c", "4wincmd w | wincmd J", "/d/local.xml", "/d/base.xml", "/d/remote.xml", "/d/o.txt"}},
      {"kdiff3", {"/d/base.xml", "/d/local.xml", "/d/remote.xml", "-o", "/d/o.txt"}},  // found on PATH
      // Only the exact name of the executable counts.
      {tools + "meld.sh", general},
      {tools + "Meld", general},
      {tools + "meld-dir/compare", general},
  };
  mkdir((tools + "meld-dir").c_str(), 0700);
  // The value is copied before setenv, which may invalidate the pointer from getenv. The check
  // avoids building a string from null when PATH is unset.
  const std::string path = getenv("PATH") ? getenv("PATH") : "";
  // The tools folder goes first so that the script wins over an installed kdiff3; the old entries
  // stay because the scripts need cat.
  setenv("PATH", (tools + ":" + path).c_str(), 1);
  for (const Case& c : cases) {
    const std::string standIn = StandIn(c.tool.starts_with("/") ? c.tool : tools + c.tool);
    // The bare "kdiff3" row reuses the script of the earlier full-path row, whose .args file has
    // the same content. Exit code 5 is what shows that the script ran this time.
    std::ofstream(standIn + ".exit") << 5;
    std::vector<std::string> args = Flags("/d/o.txt");
    args.back() = c.tool;
    const Outcome run = Select(args);
    EXPECT_EQ(run.code, 5) << c.tool << "\n" << run.err;
    EXPECT_EQ(Text(standIn + ".args"), Lines(c.args)) << c.tool;
  }
  // The environment belongs to the whole test process, so a changed PATH would reach later tests.
  // The loop uses only EXPECT checks, which do not return early and skip this.
  setenv("PATH", path.c_str(), 1);
}

TEST_F(SelectTest, DisplayThatCannotBeOpenedLeavesStandardError) {
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    setenv(variable, "tarnel-no-such-display", 1);
    const Outcome run = Select({});
    // Cleared before the next round, so that each run sees exactly one of the two variables.
    unsetenv(variable);
    EXPECT_EQ(run.code, 2) << variable;
    EXPECT_EQ(run.err, "нужны --base, --local, --remote, --output, --rules, --araxis\n") << variable;
  }
}

TEST_F(SelectTest, BareToolNameIsFoundOnPath) {
  std::vector<std::string> args = Flags("/d/o.txt");
  args.back() = "araxis-compare";
  const std::string path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (dir_ + "/tools:" + path).c_str(), 1);
  const Outcome run = Select(args);
  // Restored before the checks, so the second run below searches the original PATH.
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(Stat(araxis_ + ".args"));

  args.back() = "tarnel-no-such-compare-tool";
  const Outcome missing = Select(args);
  EXPECT_EQ(missing.code, 2);
  EXPECT_EQ(missing.err, "start tarnel-no-such-compare-tool: No such file or directory\n");
}

TEST_F(SelectTest, FlagErrorsListEveryFlag) {
  // Covers a help request, an unknown flag and a flag without its value; all three end with code
  // 2, even --help.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, std::vector<std::string>{"--bogus"}, std::vector<std::string>{"--base"}}) {
    const Outcome run = Select(args);
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("Usage of tarnel-select:"), std::string::npos) << run.err;
    // Flags are listed with one dash although the tests pass two. Each text is only the start of a
    // description, so wording after it can change without failing the test.
    for (const char* text : {"-base string\n    \tCommon ancestor", "-local string\n    \tOur version",
                             "-remote string\n    \tIncoming version", "-output string\n    \tMerged file",
                             "-rules string\n    \tXML rules", "-araxis string\n    \tAraxis Compare executable"}) {
      EXPECT_NE(run.err.find(text), std::string::npos) << text << "\n" << run.err;
    }
  }
}

}  // namespace
