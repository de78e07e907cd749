// The rules validate command, run as the real program.
#include <gtest/gtest.h>

#include "support.h"
#include "unruled.h"

namespace tarnel::e2e {
namespace {

// Compared with the whole of standard error, final newline included, so any change to the
// program's usage line must be repeated here.
constexpr char kUsage[] = "usage: rules validate [FILE]\n";

Outcome Tarnel(const std::vector<std::string>& args) { return RunProgram(Program("tarnel"), args); }

TEST(RulesCommandTest, ValidFileReportsProfiles) {
  TempDir dir;
  // Root "a" appears twice and differs only by namespace. The expected count of 3 shows that such
  // a pair is two profiles, not a duplicate.
  WriteText(dir / "rules.xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tarnel version=\"2\">\n"
            "  <profile root=\"a\"><rule selector=\"*\" mode=\"name\" order=\"significant\"/></profile>\n"
            "  <profile root=\"a\" namespace=\"urn:a\"/>\n"
            "  <profile root=\"b\" namespace=\"*\"/>\n"
            "</tarnel>\n");
  Outcome o = Tarnel({"rules", "validate", dir / "rules.xml"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "Valid rules database: 3 profiles\n");
  EXPECT_EQ(o.err, "");

  // No profiles at all is still valid, and version 1 is accepted just as version 2 is above.
  WriteText(dir / "empty.xml", "<tarnel version=\"1\"/>");
  o = Tarnel({"rules", "validate", dir / "empty.xml"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "Valid rules database: 0 profiles\n");
}

TEST(RulesCommandTest, Failures) {
  TempDir dir;
  // There is only one known element here, so the shared "invalid or duplicate" message is about
  // its being invalid. The braces in {}k are empty because no namespace is given.
  WriteText(dir / "invalid.xml",
            "<tarnel version=\"1\"><profile root=\"r\"><known-element name=\"k\"/></profile></tarnel>");
  WriteText(dir / "broken.xml", "<tarnel version=\"1\">");
  // The usage cases show that the words are judged before any file is: "a" and "b" get no stat
  // error, and "Validate" is given a file that would otherwise bring the known-element message.
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string err;  // empty: any non-empty message
  } cases[] = {
      {"missing file",
       {"rules", "validate", dir / "missing.xml"},
       "stat " + (dir / "missing.xml") + ": No such file or directory\n"},
      {"invalid database",
       {"rules", "validate", dir / "invalid.xml"},
       "rules: invalid or duplicate known element {}k\n"},
      {"malformed XML", {"rules", "validate", dir / "broken.xml"}, ""},
      {"two files", {"rules", "validate", "a", "b"}, kUsage},
      {"other word", {"rules", "check"}, kUsage},
      {"no word", {"rules"}, kUsage},
      {"case matters", {"rules", "Validate", dir / "invalid.xml"}, kUsage},
  };
  for (const auto& c : cases) {
    Outcome o = Tarnel(c.args);
    EXPECT_EQ(o.code, 2) << c.what;
    EXPECT_EQ(o.out, "") << c.what;
    if (c.err.empty()) {
      EXPECT_FALSE(o.err.empty()) << c.what;
    } else {
      EXPECT_EQ(o.err, c.err) << c.what;
    }
  }
}

// Without a FILE argument the path is Tarnel/rules.xml under LOCALAPPDATA. The first run has to
// come before the folder is made, as it checks that a missing file is an error and not an empty
// database.
TEST(RulesCommandTest, DefaultPathNeedsAnExistingFile) {
  TempDir dir;
  // Set in the test's own process for the started program to inherit; the final 1 replaces a value
  // that is already there.
  setenv("LOCALAPPDATA", dir.path().c_str(), 1);
  Outcome o = Tarnel({"rules", "validate"});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.err, "stat " + dir.path() + "/Tarnel/rules.xml: No such file or directory\n");
  mkdir((dir / "Tarnel").c_str(), 0700);
  WriteText(dir / "Tarnel/rules.xml", "<tarnel version=\"1\"><profile root=\"x\"/></tarnel>");
  o = Tarnel({"rules", "validate"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "Valid rules database: 1 profiles\n");
  // Later tests in this process would otherwise pass the temporary path on to their programs.
  unsetenv("LOCALAPPDATA");
}

// A broken rules file is named as the source of its error, wherever it is
// read: "rules: " comes before the message, as "base: " comes before an
// input's. Parse messages are matched up to the byte offset, so that the
// position's wording can grow.
TEST(RulesCommandTest, ErrorsOfABrokenRulesFileSaySo) {
  Unruled u;
  // The position is that of the unclosed token's start: <tarnel version="1"> fills bytes 0 to 19,
  // so <profile begins at byte 20, which is column 21 counted from one.
  const struct {
    const char* what;
    std::string content, err;  // err: the start of the message
  } cases[] = {
      {"unclosed token", "<tarnel version=\"1\"><profile root=\"a\"", "rules: XML at byte 20 (line 1, column 21): "},
      {"no root", "", "rules: XML has no root element"},
      {"invalid UTF-8", "<tarnel version=\"1\">\xff</tarnel>", "rules: invalid UTF-8 data"},
      {"invalid database", "<tarnel version=\"3\"/>", "rules: unsupported rules version 3\n"},
      {"other root", "<rules version=\"1\"/>", "rules: rules file: root element is \"rules\", expected \"tarnel\"\n"},
  };
  const std::string broken = u.dir / "broken.xml";
  for (const auto& c : cases) {
    WriteText(broken, c.content);
    std::vector<std::string> withShared = u.Args(broken);
    // shared.xml is never written, so the personal file is the only broken one in this run.
    std::vector<std::string> withPersonal = u.Args(u.dir / "shared.xml");
    withPersonal.insert(withPersonal.end(), {"--user-rules", broken});
    for (const auto& args : {std::vector<std::string>{"rules", "validate", broken}, withShared, withPersonal}) {
      Outcome o = Tarnel(args);
      EXPECT_EQ(o.code, 2) << c.what << " " << args[0];
      EXPECT_TRUE(o.err.starts_with(c.err)) << c.what << " " << args[0] << ": " << o.err;
    }
  }
  // The failed merges must leave neither a result nor a newly made shared rules file.
  EXPECT_FALSE(Exists(u.dir / "out.xml"));
  EXPECT_FALSE(Exists(u.dir / "shared.xml"));

  // A rules file that cannot be read says so too; a broken input still
  // names its side.
  ASSERT_EQ(::unlink(broken.c_str()), 0);
  // A directory can be opened for reading but not read, so this reaches the read error whatever
  // the user's permissions. The file has to go first, since mkdir fails on an existing name.
  ASSERT_EQ(::mkdir(broken.c_str(), 0700), 0);
  Outcome unreadable = Tarnel(u.Args(broken));
  EXPECT_EQ(unreadable.err, "rules: read " + broken + ": Is a directory\n");
  // The rules path no longer points at the broken one, which leaves the unclosed base as the cause
  // of the error.
  WriteText(u.dir / "base.xml", "<list>");
  Outcome input = Tarnel(u.Args(u.dir / "rules.xml"));
  EXPECT_EQ(input.code, 2);
  EXPECT_TRUE(input.err.starts_with("base: XML at byte ")) << input.err;
}

}  // namespace
}  // namespace tarnel::e2e
