// The batch merge as users run it: the real `tarnel merge` on real files.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "support.h"
#include "unruled.h"

namespace tarnel::e2e {
namespace {

const std::string kExamples = std::string(TARNEL_SOURCE_DIR) + "/examples/";

Outcome Tarnel(const std::vector<std::string>& args, const std::string& cwd = "") {
  return RunProgram(Program("tarnel"), args, cwd);
}

struct Stamp {
  std::string bytes;
  timespec mtime{};
};

Stamp StampOf(const std::string& path) {
  Stamp s{ReadText(path), {}};
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) s.mtime = st.st_mtim;
  return s;
}

bool Same(const Stamp& a, const Stamp& b) {
  return a.bytes == b.bytes && a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec;
}

// A folder with the catalog example: base, local, remote and rules.
struct Catalog {
  TempDir dir;
  explicit Catalog(const std::string& example = "catalog") {
    for (const char* name : {"base.xml", "local.xml", "remote.xml", "rules.xml"}) {
      WriteText(dir / name, ReadText(kExamples + example + "/" + name));
    }
  }
  std::vector<std::string> Args() const {
    return {"merge", "--base", dir / "base.xml", "--local", dir / "local.xml", "--remote", dir / "remote.xml",
            "--rules", dir / "rules.xml"};
  }
};

TEST(MergeCommand, CleanMergeReplacesLocal) {
  Catalog c;
  const std::string local_before = ReadText(c.dir / "local.xml");
  Outcome o = Tarnel(c.Args());
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.err, "");
  const std::string merged = ReadText(c.dir / "local.xml");
  // Both sides' changes are in, local's own bytes elsewhere are kept.
  EXPECT_NE(merged.find("<price currency=\"EUR\">299.00</price>"), std::string::npos);  // local
  EXPECT_NE(merged.find("<stock>5</stock>"), std::string::npos);                          // remote
  EXPECT_NE(merged.find("Ash bench (oiled)"), std::string::npos);                         // local
  EXPECT_NE(merged.find("<note>discontinued in spring</note>"), std::string::npos);       // remote
  const size_t p030 = merged.find("id=\"P030\"");                                         // remote dropped
  ASSERT_NE(p030, std::string::npos);                                                      // its colour
  EXPECT_EQ(merged.substr(p030, 200).find("<color>"), std::string::npos);
  EXPECT_NE(merged.find("<title>Spring collection 2027</title>"), std::string::npos);     // remote
  const size_t p046 = merged.find("id=\"P046\""), p047 = merged.find("id=\"P047\"");
  ASSERT_NE(p046, std::string::npos);
  ASSERT_NE(p047, std::string::npos);
  EXPECT_TRUE(merged.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- Product catalog"));
  EXPECT_EQ(Tarnel({"inspect", c.dir / "local.xml"}).code, 0);
  EXPECT_NE(merged, local_before);
  // No temporary file is left beside the output.
  EXPECT_EQ(RunProgram("/bin/sh", {"-c", "ls -a '" + c.dir.path() + "' | grep -c '^.tarnel-'"}).out, "0\n");
}

TEST(MergeCommand, OutputLeavesLocalUntouched) {
  Catalog c;
  const Stamp local = StampOf(c.dir / "local.xml");
  auto args = c.Args();
  args.insert(args.end(), {"--output", c.dir / "out/merged.xml"});
  Outcome o = Tarnel(args);
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_TRUE(Same(local, StampOf(c.dir / "local.xml")));
  EXPECT_NE(ReadText(c.dir / "out/merged.xml").find("id=\"P047\""), std::string::npos);
}

TEST(MergeCommand, OutputDashWritesStandardOutputAndNoFile) {
  Catalog c;
  auto args = c.Args();
  args.insert(args.end(), {"--output", c.dir / "merged.xml"});
  ASSERT_EQ(Tarnel(args).code, 0);
  const std::string expected = ReadText(c.dir / "merged.xml");

  // Run from the folder, so that a file named "-" would show up there.
  const Stamp local = StampOf(c.dir / "local.xml");
  args = c.Args();
  args.insert(args.end(), {"--output", "-"});
  Outcome o = Tarnel(args, c.dir.path());
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, expected);
  EXPECT_EQ(o.err, "");
  EXPECT_TRUE(Same(local, StampOf(c.dir / "local.xml")));
  EXPECT_FALSE(Exists(c.dir / "-"));
  EXPECT_EQ(RunProgram("/bin/sh", {"-c", "ls -a '" + c.dir.path() + "' | grep -c '^.tarnel-'"}).out, "0\n");

  // Conflicts: the usual lines and exit code, nothing on standard output.
  Catalog conflict("conflict");
  args = conflict.Args();
  args.insert(args.end(), {"--output", "-"});
  o = Tarnel(args, conflict.dir.path());
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_TRUE(o.err.starts_with("Conflict at ")) << o.err;
  EXPECT_FALSE(Exists(conflict.dir / "-"));

  // The desktop application saves to a file, never to a stream.
  args = c.Args();
  args.insert(args.end(), {"--output", "-", "--interactive"});
  o = Tarnel(args, c.dir.path());
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.err, "merge: --output - applies to the batch merge, not to --interactive\n");
}

TEST(MergeCommand, OutputOverBaseOrRemoteIsRefusedBeforeReading) {
  Catalog c;
  ASSERT_EQ(::symlink((c.dir / "remote.xml").c_str(), (c.dir / "remote-link.xml").c_str()), 0);
  ASSERT_EQ(::link((c.dir / "base.xml").c_str(), (c.dir / "base-hard.xml").c_str()), 0);
  ::mkdir((c.dir / "sub").c_str(), 0700);
  const std::string spellings[] = {
      c.dir / "base.xml",
      c.dir / "remote.xml",
      c.dir / "sub/../base.xml",
      c.dir / "./sub/./../remote.xml",
      c.dir / "remote-link.xml",
      c.dir / "base-hard.xml",
  };
  for (const std::string& output : spellings) {
    auto args = c.Args();
    args.insert(args.end(), {"--output", output});
    const Stamp base = StampOf(c.dir / "base.xml"), remote = StampOf(c.dir / "remote.xml");
    Outcome o = Tarnel(args);
    EXPECT_EQ(o.code, 2) << output;
    EXPECT_EQ(o.err, "результат не должен заменять base или remote\n") << output;
    EXPECT_TRUE(Same(base, StampOf(c.dir / "base.xml")));
    EXPECT_TRUE(Same(remote, StampOf(c.dir / "remote.xml")));
  }
  // Checked before any file is read: a missing base is not what is reported.
  Outcome o = Tarnel({"merge", "--base", c.dir / "nothing.xml", "--local", c.dir / "local.xml", "--remote",
                      c.dir / "remote.xml", "--rules", c.dir / "rules.xml", "--output", c.dir / "nothing.xml"});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.err, "результат не должен заменять base или remote\n");
  // A settings file may not be one of the documents.
  o = Tarnel({"merge", "--base", c.dir / "base.xml", "--local", c.dir / "local.xml", "--remote",
              c.dir / "remote.xml", "--rules", c.dir / "local.xml"});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.err, "путь настроек совпадает с XML или результатом\n");
}

TEST(MergeCommand, ConflictsAreListedAndNothingIsWritten) {
  Catalog c("conflict");
  const Stamp local = StampOf(c.dir / "local.xml");
  auto args = c.Args();
  args.insert(args.end(), {"--output", c.dir / "merged.xml"});
  Outcome o = Tarnel(args);
  EXPECT_EQ(o.code, 1) << o.err;
  EXPECT_EQ(o.err,
            "Conflict at /{}catalog/{}products/{}product/{}price: text, CDATA or mixed content changed "
            "differently\n");
  EXPECT_TRUE(Same(local, StampOf(c.dir / "local.xml")));
  EXPECT_FALSE(Exists(c.dir / "merged.xml"));
  // Without --output the local file is the output, and stays as it was.
  o = Tarnel(c.Args());
  EXPECT_EQ(o.code, 1);
  EXPECT_TRUE(Same(local, StampOf(c.dir / "local.xml")));
}

TEST(MergeCommand, FallbackByLines) {
  Catalog c("conflict");
  const Stamp local = StampOf(c.dir / "local.xml");
  auto args = c.Args();
  args.insert(args.end(), {"--fallback", "words"});
  Outcome o = Tarnel(args);
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.err, "merge: --fallback accepts only \"lines\", not \"words\"\n");
  EXPECT_TRUE(Same(local, StampOf(c.dir / "local.xml")));

  // Both sides changed the same line of the price: the lines conflict too,
  // and the structural conflict is reported as without the flags.
  args = c.Args();
  args.insert(args.end(), {"--relaxed", "--fallback", "lines"});
  o = Tarnel(args);
  EXPECT_EQ(o.code, 1) << o.err;
  EXPECT_EQ(o.err,
            "Conflict at /{}catalog/{}products/{}product/{}price: text, CDATA or mixed content changed "
            "differently\n");
  EXPECT_TRUE(Same(local, StampOf(c.dir / "local.xml")));

  // Different lines of one text: merged by lines, and said so.
  TempDir dir;
  WriteText(dir / "base.xml", "<r>\n<item id=\"1\">\na\nb\nc\n</item>\n</r>\n");
  WriteText(dir / "local.xml", "<r>\n<item id=\"1\">\nA\nb\nc\n</item>\n</r>\n");
  WriteText(dir / "remote.xml", "<r>\n<item id=\"1\">\na\nb\nC\n</item>\n</r>\n");
  o = Tarnel({"merge", "--base", dir / "base.xml", "--local", dir / "local.xml", "--remote", dir / "remote.xml",
              "--rules", dir / "rules.xml", "--fallback", "lines"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.err, "merged by lines: /{}r/{}item\n");
  EXPECT_EQ(ReadText(dir / "local.xml"), "<r>\n<item id=\"1\">\nA\nb\nC\n</item>\n</r>\n");
}

TEST(MergeCommand, LearnedRuleIsStoredOnceAndFileStaysValid) {
  Unruled u;
  const std::string rules = u.dir / "db/rules.xml";  // neither the file nor its folder exist
  Outcome o = Tarnel(u.Args(rules));
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(ReadText(u.dir / "out.xml"),
            "<list>\n  <item id=\"1\">A</item>\n  <item id=\"2\">b</item>\n  <item id=\"3\">c</item>\n</list>\n");
  const std::string stored = ReadText(rules);
  EXPECT_NE(stored.find("<profile root=\"list\">"), std::string::npos) << stored;
  EXPECT_NE(stored.find("<field name=\"id\"></field>"), std::string::npos) << stored;
  Outcome valid = Tarnel({"rules", "validate", rules});
  EXPECT_EQ(valid.code, 0) << valid.err;
  EXPECT_EQ(valid.out, "Valid rules database: 1 profiles\n");

  // A second run finds the rule and adds nothing.
  o = Tarnel(u.Args(rules));
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(ReadText(rules), stored);
}

TEST(MergeCommand, LearnedRuleGoesToPersonalDatabaseWhenGiven) {
  Unruled u;
  const std::string shared = u.dir / "shared.xml", personal = u.dir / "personal.xml";
  WriteText(shared, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tarnel version=\"1\"></tarnel>\n");
  const Stamp shared_before = StampOf(shared);
  auto args = u.Args(shared);
  args.insert(args.end(), {"--user-rules", personal});
  Outcome o = Tarnel(args);
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_TRUE(Same(shared_before, StampOf(shared)));
  EXPECT_NE(ReadText(personal).find("<field name=\"id\"></field>"), std::string::npos);
  // A learned rule needs the second format version; an old file is raised.
  EXPECT_EQ(Tarnel({"rules", "validate", personal}).code, 0);
}

TEST(MergeCommand, LearnedRuleRaisesAVersionOneFile) {
  Unruled u;
  const std::string rules = u.dir / "rules.xml";
  WriteText(rules,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tarnel version=\"1\">\n  <profile root=\"other\">\n"
            "  </profile>\n</tarnel>\n");
  Outcome o = Tarnel(u.Args(rules));
  ASSERT_EQ(o.code, 0) << o.err;
  Outcome valid = Tarnel({"rules", "validate", rules});
  EXPECT_EQ(valid.code, 0) << valid.err;
  EXPECT_EQ(valid.out, "Valid rules database: 2 profiles\n");
}

TEST(MergeCommand, BadInputsFailWithExitTwoAndWriteNothing) {
  Catalog c;
  WriteText(c.dir / "broken.xml", "<catalog><products></catalog>");
  const Stamp local = StampOf(c.dir / "local.xml");
  const struct {
    std::string flag, value, message_start;
  } cases[] = {
      {"--base", c.dir / "missing.xml", "open " + (c.dir / "missing.xml") + ": No such file or directory"},
      {"--remote", c.dir / "broken.xml", "remote: XML at byte "},
      {"--base", c.dir / "broken.xml", "base: XML at byte "},
      {"--rules", c.dir / "broken.xml", "XML at byte "},
  };
  for (const auto& tc : cases) {
    auto args = c.Args();
    for (size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] == tc.flag) args[i + 1] = tc.value;
    }
    Outcome o = Tarnel(args);
    EXPECT_EQ(o.code, 2) << tc.value;
    EXPECT_TRUE(o.err.starts_with(tc.message_start)) << o.err;
    EXPECT_TRUE(Same(local, StampOf(c.dir / "local.xml")));
  }
  if (geteuid() != 0) {
    ::chmod((c.dir / "remote.xml").c_str(), 0);
    Outcome o = Tarnel(c.Args());
    EXPECT_EQ(o.code, 2);
    EXPECT_NE(o.err.find("Permission denied"), std::string::npos);
  }
}

TEST(MergeCommand, MissingRulesFileMergesWithEmptyDatabase) {
  Catalog c;
  auto args = c.Args();
  args[8] = c.dir / "no-such-rules.xml";
  // The catalog's products need a rule; without one it is inferred from the ids.
  Outcome o = Tarnel(args);
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_NE(ReadText(c.dir / "local.xml").find("id=\"P047\""), std::string::npos);
}

TEST(MergeCommand, UsageAndHelp) {
  Outcome o = Tarnel({"merge", "--base", "b.xml", "--local", "l.xml"});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.err, "merge requires --base, --local and --remote\n");
  o = Tarnel({"merge", "--base", "b", "--local", "l", "--remote", "r", "extra"});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.err, "merge requires --base, --local and --remote\n");
  // Help asked for alone is an answer, on standard output; among other flags
  // it is the parser's usage error.
  o = Tarnel({"merge", "--help"});
  EXPECT_EQ(o.code, 0);
  for (const char* text : {"-base", "common ancestor XML", "-local", "local XML; replaced only on success",
                           "-remote", "remote XML", "-rules", "rules XML database", "-user-rules",
                           "additional personal rules database", "-output", "result path; defaults to --local",
                           "-interactive", "open interactive application"}) {
    EXPECT_NE(o.out.find(text), std::string::npos) << text;
  }
  o = Tarnel({"merge", "--local", "l.xml", "-h"});
  EXPECT_EQ(o.code, 2);
  EXPECT_NE(o.err.find("-user-rules string\n    \tadditional personal rules database"), std::string::npos) << o.err;
  o = Tarnel({"merge", "--bse", "x"});
  EXPECT_EQ(o.code, 2);
  EXPECT_TRUE(o.err.starts_with("flag provided but not defined: -bse\n")) << o.err;
}

}  // namespace
}  // namespace tarnel::e2e
