/*
 * Checks how a command line becomes Options: which mode is chosen, which rules file applies, how
 * paths are spelled afterwards, and which message a bad line yields. Each test builds an argument
 * list, often through Docs, and hands it to Parse with a string stream for printed output and an
 * Options to fill, then inspects the result, the stream or both. Relative paths resolve against
 * the current directory, so the fixture moves the whole process into its own folder before a test
 * and back afterwards. Most tests are tables whose rows run in turn through one loop.
 */
#include "interactive/options.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/process.h"
#include "base/quote.h"
#include "rules/store.h"
#include "support/temp_dir.h"

namespace tarnel::interactive {
namespace {

using Args = std::vector<std::string>;

// Runs in a fresh folder holding b.xml, l.xml and r.xml, which is the
// current directory during each test.
class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    char cwd[4096];
    // The old directory has to be read before chdir, because TearDown returns to it.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldCwd_ = cwd;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    // The files must really exist: the link tests make a hard link to r.xml and compare files on
    // disk, which spelling alone could not settle.
    for (const char* name : {"b.xml", "l.xml", "r.xml"}) std::ofstream(name) << "<r/>";
    // Lets the cases spell a path with a detour, such as sub/../r.xml, and later holds a link back
    // to the folder.
    mkdir("sub", 0700);
  }
  void TearDown() override { ASSERT_EQ(chdir(oldCwd_.c_str()), 0); }

  // Docs gives the three documents (relative) followed by extra.
  static Args Docs(const std::string& mode, const Args& extra) {
    Args a;
    // An empty mode adds no argument at all, so Parse has to choose the mode itself. Passing "" on
    // would instead be refused as an unknown mode.
    if (!mode.empty()) a.push_back(mode);
    for (const char* s : {"--base", "b.xml", "--local", "l.xml", "--remote", "r.xml"}) a.push_back(s);
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }

  // Members are initialized in the order they are declared, so tmp_ has to stand before dir_,
  // which takes its path.
  const tarnel::testing::TempDir tmp_;
  const std::string dir_ = tmp_.path();
  std::string oldCwd_;
};

TEST_F(OptionsTest, MessagesInTheirOrder) {
  struct Case {
    Args args;
    std::string message;
  };
  // Many rows break more than one rule, so the exact message also fixes which check comes first.
  // For example, Docs("", {"--rules", ""}) has an empty rules path and no --output, and must
  // report the path. Moving a check in Parse can therefore fail rows that seem unrelated to it.
  // Flag reading stops at the first plain argument: after "extra", "--x" is listed as a leftover
  // and not reported as an undefined flag.
  const std::vector<Case> cases = {
      {{"bogus"}, "неизвестный режим \"bogus\""},
      {{""}, "неизвестный режим \"\""},
      {{"Merge", "--nope"}, "неизвестный режим \"Merge\""},  // before the flags
      {Docs("merge", {"--output", "o.xml", "extra", "--x"}), "неизвестные аргументы: [extra --x]"},
      {{"--rules", "a.xml", "--", "b"}, "неизвестные аргументы: [b]"},
      {{"rules", "--output", "o.xml"}, "отдельный редактор принимает только --rules"},
      {{"--user-rules", "u.xml"}, "отдельный редактор принимает только --rules"},
      {{"merge"}, "нужны --base, --local, --remote и --rules"},
      {{"compare", "--output", "o.xml"}, "нужны --base, --local, --remote и --rules"},
      {{"--base", "b.xml", "--local", "l.xml"}, "нужны --base, --local, --remote и --rules"},
      {{"rules", "--base", "b.xml"}, "нужны --base, --local, --remote и --rules"},
      {{"merge", "--rules="}, "нужны --base, --local, --remote и --rules"},  // before the empty rules
      {Docs("", {"--rules", "", "--output", "o.xml"}), "укажите непустой путь --rules"},
      {{"rules", "--rules="}, "укажите непустой путь --rules"},
      {Docs("", {"--rules", ""}), "укажите непустой путь --rules"},  // before the missing output
      {Docs("", {}), "укажите --output; он может совпадать с --local"},
      {Docs("compare", {"--rules", "x.xml"}), "укажите --output; он может совпадать с --local"},
      {Docs("", {"--rules", "b.xml", "--output", "o.xml"}), "путь настроек совпадает с XML или результатом"},
      {Docs("", {"--rules", "./sub/../r.xml", "--output", "o.xml"}), "путь настроек совпадает с XML или результатом"},
      {Docs("", {"--rules", "x.xml", "--user-rules", "o.xml", "--output", "o.xml"}),
       "путь настроек совпадает с XML или результатом"},
      {Docs("rules", {"--rules", "l.xml"}), "путь настроек совпадает с XML или результатом"},
      {Docs("", {"--rules", "x.xml", "--user-rules", "sub//../x.xml", "--output", "o.xml"}),
       "командная и личная базы должны иметь разные пути"},
      {Docs("", {"--rules", "x.xml", "--output", "b.xml"}), "результат не должен заменять base или remote"},
      {Docs("", {"--rules", "x.xml", "--output", "sub/../r.xml/"}), "результат не должен заменять base или remote"},
      {Docs("", {"--rules", "x.xml", "--output", dir_ + "/./b.xml"}), "результат не должен заменять base или remote"},
      {Docs("", {"--output", "o.xml", "--fallback", "words"}), "--fallback принимает только \"lines\", а не \"words\""},
      {Docs("", {"--fallback=", "x"}), "неизвестные аргументы: [x]"},
  };
  for (const Case& c : cases) {
    std::ostringstream err;
    Options o;
    const Result<void> r = Parse(c.args, err, &o);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().message, c.message);
    // These errors are only returned. Errors in the flags themselves are also printed, with the
    // usage, as FlagErrorsAndHelp checks.
    EXPECT_EQ(err.str(), "") << c.message;
  }
}

TEST_F(OptionsTest, Defaults) {
  // Without documents the default rules file lies beside the executable; with documents it is
  // rules::DefaultPath().
  const std::string exe_dir = *base::ExecutableDir();
  struct Case {
    Args args;
    std::string mode;
    std::string rules;
    bool standalone;
  };
  // When a flag is repeated the last value wins, and one dash or two, "=" or a separate argument,
  // all work: "--rules a.xml -rules=x.xml" gives x.xml. With documents, "rules" mode is accepted
  // without --output, while merge, also the mode when none is named, and compare get one here.
  const std::vector<Case> cases = {
      {{}, "rules", exe_dir + "/rules.xml", true},
      {{"rules"}, "rules", exe_dir + "/rules.xml", true},
      {{"--rules", "x.xml"}, "rules", dir_ + "/x.xml", true},
      {{"--rules", "a.xml", "-rules=x.xml"}, "rules", dir_ + "/x.xml", true},
      // Naming the default path explicitly keeps it for the standalone editor.
      {{"rules", "--rules", rules::DefaultPath()}, "rules", *AbsoluteClean(rules::DefaultPath()), true},
      {Docs("rules", {}), "rules", *AbsoluteClean(rules::DefaultPath()), false},
      {Docs("", {"--output", "o.xml"}), "merge", *AbsoluteClean(rules::DefaultPath()), false},
      {Docs("compare", {"--output", "o.xml"}), "compare", *AbsoluteClean(rules::DefaultPath()), false},
  };
  for (const Case& c : cases) {
    std::ostringstream err;
    Options o;
    const Result<void> r = Parse(c.args, err, &o);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(o.Mode, c.mode);
    EXPECT_EQ(o.Rules, c.rules);
    // Depends on the documents and not on the mode: Docs("rules", {}) has mode "rules" and still
    // expects false.
    EXPECT_EQ(o.StandaloneRules(), c.standalone);
    EXPECT_EQ(err.str(), "");
  }
}

TEST_F(OptionsTest, MergeFlagsOfTheGitDriver) {
  struct Case {
    Args extra;
    bool relaxed;
    std::string fallback;
  };
  // A switch can be turned off again by a later "=false", so the last row ends with relaxed false
  // although "--relaxed" came first.
  const std::vector<Case> cases = {
      {{}, false, ""},
      {{"--relaxed", "--fallback", "lines"}, true, "lines"},
      {{"--relaxed", "--relaxed=false", "-fallback=lines"}, false, "lines"},
  };
  for (const Case& c : cases) {
    Args args = Docs("merge", {"--output", "o.xml"});
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    std::ostringstream err;
    Options o;
    const Result<void> r = Parse(args, err, &o);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(o.Relaxed, c.relaxed);
    EXPECT_EQ(o.Fallback, c.fallback);
  }
}

TEST_F(OptionsTest, PathsBecomeAbsoluteAndClean) {
  std::ostringstream err;
  Options o;
  // Neither rules.xml, sub/me.xml nor the output exists, so cleaning a path must not depend on
  // finding the file.
  const Result<void> r =
      Parse({"compare", "--rules", "sub/../rules.xml", "--user-rules", "./sub//me.xml", "--base", "b.xml", "--local",
             "sub/../l.xml", "--remote", dir_ + "//r.xml/", "--output", "../o.xml"},
            err, &o);
  ASSERT_TRUE(r) << r.error().message;
  // The output is given as ../o.xml, one level above the test folder: for a dir_ of /tmp/a the
  // parent is /tmp and the result /tmp/o.xml.
  const std::string parent = dir_.substr(0, dir_.rfind('/'));
  EXPECT_EQ(o.Mode, "compare");
  EXPECT_EQ(o.Rules, dir_ + "/rules.xml");
  EXPECT_EQ(o.UserRules, dir_ + "/sub/me.xml");
  EXPECT_EQ(o.Base, dir_ + "/b.xml");
  EXPECT_EQ(o.Local, dir_ + "/l.xml");
  EXPECT_EQ(o.Remote, dir_ + "/r.xml");
  EXPECT_EQ(o.Output, parent + "/o.xml");
}

TEST_F(OptionsTest, OutputMayBeTheLocalFile) {
  Options o;
  std::ostringstream err;
  ASSERT_TRUE(Parse(Docs("merge", {"--rules", "x.xml", "--output", "./l.xml"}), err, &o));
  // Equal as strings, since "./l.xml" and "l.xml" clean to the same absolute path.
  EXPECT_EQ(o.Output, o.Local);
}

TEST_F(OptionsTest, SameFileThroughLinks) {
  ASSERT_EQ(symlink("b.xml", "sym.xml"), 0);
  ASSERT_EQ(link("r.xml", "hard.xml"), 0);
  // Makes sub/up lead back to the test folder, so sub/up/b.xml is b.xml under a path that cleaning
  // does not shorten.
  ASSERT_EQ(symlink(dir_.c_str(), "sub/up"), 0);
  struct Case {
    std::string output;
    bool refused;
  };
  // None of these spellings equals that of an input even after cleaning, so a refusal can only
  // come from comparing the files themselves.
  const std::vector<Case> cases = {
      {"sym.xml", true},        // a symbolic link to base
      {"hard.xml", true},       // a hard link to remote
      {"sub/up/b.xml", true},   // base through a linked folder
      {"sub/up/l.xml", false},  // local through a linked folder is allowed
      {"B.XML", false},         // another file on a case-sensitive system
  };
  for (const Case& c : cases) {
    Options o;
    std::ostringstream err;
    const Result<void> r = Parse(Docs("", {"--rules", "x.xml", "--output", c.output}), err, &o);
    EXPECT_EQ(!r, c.refused) << c.output;
    if (!r) {
      EXPECT_EQ(r.error().message, "результат не должен заменять base или remote");
    }
  }
  EXPECT_TRUE(SamePath("sym.xml", dir_ + "/b.xml"));
  EXPECT_TRUE(SamePath("missing/../x", "./x"));  // equal spellings need no file
  EXPECT_FALSE(SamePath("x", "y"));              // neither exists
  // One existing file is not enough: with the other missing and the spellings different, the
  // answer is no.
  EXPECT_FALSE(SamePath("b.xml", "missing.xml"));
}

TEST_F(OptionsTest, FlagErrorsAndHelp) {
  {
    std::ostringstream err;
    Options o;
    const Result<void> r = Parse({"merge", "--nope"}, err, &o);
    ASSERT_FALSE(r);
    // The message names the flag with one dash, though it was given with two.
    EXPECT_EQ(r.error().message, "flag provided but not defined: -nope");
    EXPECT_TRUE(err.str().starts_with("flag provided but not defined: -nope\nUsage of tarnel-ui:\n")) << err.str();
  }
  {
    std::ostringstream err;
    Options o;
    // A first argument that starts with a dash is read as a flag and not as a mode, so the
    // complaint is about the missing value.
    const Result<void> r = Parse({"--base"}, err, &o);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "flag needs an argument: -base");
  }
  std::ostringstream err;
  Options o;
  // Asking for help also ends in an error, so a caller has to expect a failed result here; the
  // usage text goes to the stream.
  const Result<void> r = Parse({"rules", "--help"}, err, &o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "help requested");
  const std::string help = err.str();
  const std::vector<std::pair<std::string, std::string>> flags = {
      {"rules", "XML-файл правил"}, {"user-rules", "дополнительная личная база; --rules имеет приоритет"},
      {"base", "общий предок"},     {"local", "локальная версия"},
      {"remote", "вторая версия"},  {"output", "файл результата"},
  };
  for (const auto& [name, text] : flags) {
    // Searching for name and description together keeps the check independent of the flags' order,
    // and stops "-rules string" from being satisfied by the tail of "-user-rules string".
    EXPECT_NE(help.find("-" + name + " string\n    \t" + text), std::string::npos) << name << "\n" << help;
  }
  EXPECT_NE(help.find("(default " + base::Quote(rules::DefaultPath()) + ")"), std::string::npos) << help;
}

}  // namespace
}  // namespace tarnel::interactive
