// Help and version of the real programs: what a new user types first.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace tarnel::e2e {
namespace {

// Gives a test what a user's shell would see: the exit code, standard output and standard error.
Outcome Tarnel(const std::vector<std::string>& args) { return RunProgram(Program("tarnel"), args); }

// Kept by hand. A command missing from this list goes unnoticed by the tests below, so add new
// ones here.
const std::vector<std::string> kCommands = {"inspect",    "roundtrip", "rules",   "merge",
                                            "git-driver", "ui",        "compare", "mergetool"};

TEST(Help, EverySpellingListsEveryCommandOnStandardOutput) {
  const Outcome first = Tarnel({"--help"});
  EXPECT_EQ(first.code, 0);
  EXPECT_EQ(first.err, "");
  for (const std::string& command : kCommands) {
    // The line start and the space after the name matter: without the space, the line for
    // "mergetool" would also satisfy the search for "merge".
    EXPECT_TRUE(first.out.find("\n  " + command + " ") != std::string::npos) << command << "\n" << first.out;
  }
  // The other spellings are held to the output of --help byte for byte, so the list needs checking
  // only once.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-h"}, {"help"}, {"-help"}}) {
    const Outcome again = Tarnel(args);
    EXPECT_EQ(again.code, 0) << args[0];
    EXPECT_EQ(again.out, first.out) << args[0];
    EXPECT_EQ(again.err, "") << args[0];
  }
}

TEST(Help, ACommandShowsItsFlagsWithMeaningAndDefault) {
  const Outcome help = Tarnel({"help", "merge"});
  EXPECT_EQ(help.code, 0) << help.err;
  EXPECT_EQ(help.err, "");
  EXPECT_TRUE(help.out.starts_with("usage: tarnel merge --base FILE --local FILE --remote FILE")) << help.out;
  // The text for -rules stops at the opening quote of its default, which leaves the path itself
  // unchecked.
  for (const char* text : {"  -base string\n    \tcommon ancestor XML\n", "  -interactive\n    \topen interactive",
                           "  -rules string\n    \trules XML database (default \""}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text << "\n" << help.out;
  }
  // Nothing the command's parser writes around its list comes along.
  EXPECT_EQ(help.out.find("Usage of"), std::string::npos) << help.out;
  EXPECT_EQ(help.out.find("help requested"), std::string::npos) << help.out;

  for (const char* spelling : {"--help", "-h"}) {
    const Outcome same = Tarnel({"merge", spelling});
    EXPECT_EQ(same.code, 0) << spelling;
    EXPECT_EQ(same.out, help.out) << spelling;
  }
}

TEST(Help, EveryCommandHasAHelpPage) {
  for (const std::string& command : kCommands) {
    const Outcome help = Tarnel({"help", command});
    EXPECT_EQ(help.code, 0) << command << ": " << help.err;
    EXPECT_TRUE(help.out.starts_with("usage: tarnel " + command + " ")) << help.out;
    // Both ways of asking must give the same page, so a command cannot have one text under help
    // and another under its own flag.
    EXPECT_EQ(Tarnel({command, "--help"}).out, help.out) << command;
  }
  // The launching commands list the desktop application's flags.
  EXPECT_NE(Tarnel({"help", "compare"}).out.find("  -output string\n    \tфайл результата\n"), std::string::npos);
  EXPECT_NE(Tarnel({"help", "git-driver"}).out.find("  -policy string\n"), std::string::npos);
  // This page has no flag list, so it can be compared whole: usage line, blank line, description.
  EXPECT_EQ(Tarnel({"help", "inspect"}).out, "usage: tarnel inspect FILE\n\nprint a JSON summary of an XML file\n");
}

// A mistake exits with 2 and leaves standard output empty, so a script that captures the output
// never takes an error text for a result. Command names are case-sensitive: "Help" is unknown.
TEST(Help, MistakesStayUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    // Only the beginning is compared, because a flag list may follow it.
    std::string errStart;
  };
  const std::vector<Case> cases = {
      {{"help", "nope"}, "unknown command \"nope\"\n"},
      {{"help", "merge", "inspect"}, "usage: tarnel help [COMMAND]\n"},
      {{"Help"}, "unknown command \"Help\"\n"},
      // A wrong flag still gets the parser's message and list on standard error.
      {{"merge", "--bogus"}, "flag provided but not defined: -bogus\nUsage of merge:\n  -base string\n"},
      // Help among other flags is the parser's business, as before.
      {{"merge", "--base", "b.xml", "--help"}, "Usage of merge:\n"},
  };
  for (const Case& c : cases) {
    const Outcome r = Tarnel(c.args);
    EXPECT_EQ(r.code, 2) << c.args.back();
    EXPECT_EQ(r.out, "") << c.args.back();
    EXPECT_TRUE(r.err.starts_with(c.errStart)) << c.args.back() << ": " << r.err;
  }
}

TEST(Version, EveryProgramPrintsTheOneVersion) {
  std::vector<std::string> programs = {"tarnel"};
  // The desktop programs are checked only in builds that include them.
  if (kDesktopBuilt) programs.insert(programs.end(), {"tarnel-ui", "tarnel-select"});
  // Empty until the first run fills it; each later run, of whichever program and spelling, must
  // print the same number.
  std::string version;
  for (const std::string& program : programs) {
    for (const char* spelling : {"--version", "-version"}) {
      const Outcome r = RunProgram(Program(program), {spelling});
      EXPECT_EQ(r.code, 0) << program;
      EXPECT_EQ(r.err, "") << program;
      std::smatch m;
      // regex_match covers the whole output, so an extra line fails too. It must stop the test on
      // failure, since m[1] is read next.
      ASSERT_TRUE(std::regex_match(r.out, m, std::regex(program + " ([0-9]+\\.[0-9]+\\.[0-9]+)\n"))) << r.out;
      if (version.empty()) version = m[1];
      EXPECT_EQ(m[1], version) << program;
    }
  }
}

}  // namespace
}  // namespace tarnel::e2e
