// The batch merge as users run it: the real `tarnel merge` on real files.
#include <unistd.h>

#include <string>
#include <tuple>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support.h"
#include "unruled.h"

namespace tarnel::e2e {
namespace {

// Runs the real program as a child process on files in temporary folders, then checks its exit
// code, both output streams and the files it leaves behind. A typical test lets a fixture write
// the documents and supply an argument list, appends or swaps flags, calls Tarnel and compares the
// Outcome. The expected exit codes are 0 for a finished merge, 1 for remaining conflicts and 2 for
// a refusal or an error. Stamps taken before a run show afterwards that a file was left alone.
// Tests make their own folders, but inside one test a later run works on what an earlier run
// wrote, so the order of runs matters.
const std::string kExamples = std::string(TARNEL_SOURCE_DIR) + "/examples/";

// Tests pass cwd when the output is "-": if the program took that for a file name, the file would
// appear in this folder and be noticed there.
Outcome Tarnel(const std::vector<std::string>& args, const std::string& cwd = "") {
  return RunProgram(Program("tarnel"), args, cwd);
}

// Bytes alone would not reveal a file rewritten with the same content; the modification time does.
struct Stamp {
  std::string bytes;
  timespec mtime{};
};

// Meant for files that exist: when stat fails, mtime stays zero and no error is raised here. stat
// follows symbolic links, so a link gives the time of its target.
Stamp StampOf(const std::string& path) {
  Stamp s{ReadText(path), {}};
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) s.mtime = st.st_mtim;
  return s;
}

// timespec has no equality operator of its own, so seconds and nanoseconds are compared one by
// one.
bool Same(const Stamp& a, const Stamp& b) {
  return a.bytes == b.bytes && a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec;
}

// A folder with the catalog example: base, local, remote and rules.
struct Catalog {
  TempDir dir;
  // The example is the name of a folder under kExamples; "conflict" selects the set in which both
  // sides change the price of P005. The files are copied because a merge without --output replaces
  // local, which must not happen to the examples in the source tree.
  explicit Catalog(const std::string& example = "catalog") {
    for (const char* name : {"base.xml", "local.xml", "remote.xml", "rules.xml"}) {
      WriteText(dir / name, ReadText(kExamples + example + "/" + name));
    }
  }
  // The order is part of the contract: every flag is followed by its value, which one test uses to
  // swap a value by its flag, and the rules path sits at index 8, which another test overwrites
  // directly. There is no --output here, so a run with these arguments alone writes to local.xml.
  std::vector<std::string> Args() const {
    return {"merge",    "--base",           dir / "base.xml", "--local",        dir / "local.xml",
            "--remote", dir / "remote.xml", "--rules",        dir / "rules.xml"};
  }
};

TEST(MergeCommand, CleanMergeReplacesLocal) {
  Catalog c;
  // Kept for the comparison further down, which shows that the run really changed the file.
  const std::string local_before = ReadText(c.dir / "local.xml");
  Outcome o = Tarnel(c.Args());
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.err, "");
  const std::string merged = ReadText(c.dir / "local.xml");
  // Both sides' changes are in, local's own bytes elsewhere are kept.
  EXPECT_NE(merged.find("<price currency=\"EUR\">299.00</price>"), std::string::npos);  // local
  EXPECT_NE(merged.find("<stock>5</stock>"), std::string::npos);                        // remote
  EXPECT_NE(merged.find("Ash bench (oiled)"), std::string::npos);                       // local
  EXPECT_NE(merged.find("<note>discontinued in spring</note>"), std::string::npos);     // remote
  // Checks a removal: remote's deletion of the colour has to reach the result. Only the 200 bytes
  // from the id on are searched, since other products may well have a colour.
  const size_t p030 = merged.find("id=\"P030\"");                                       // remote dropped
  ASSERT_NE(p030, std::string::npos);                                                   // its colour
  EXPECT_EQ(merged.substr(p030, 200).find("<color>"), std::string::npos);
  EXPECT_NE(merged.find("<title>Spring collection 2027</title>"), std::string::npos);  // remote
  const size_t p046 = merged.find("id=\"P046\""), p047 = merged.find("id=\"P047\"");
  ASSERT_NE(p046, std::string::npos);
  ASSERT_NE(p047, std::string::npos);
  // The XML declaration and the comment after it must still open the file, so the merge may not
  // drop or reorder what stands before the root element.
  EXPECT_TRUE(merged.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- Product catalog"));
  // Reading the result back with the tool itself shows that it parses, which the searches for
  // single fragments do not.
  EXPECT_EQ(Tarnel({"inspect", c.dir / "local.xml"}).code, 0);
  EXPECT_NE(merged, local_before);
  // No temporary file is left beside the output.
  EXPECT_EQ(RunProgram("/bin/sh", {"-c", "ls -a '" + c.dir.path() + "' | grep -c '^.tarnel-'"}).out, "0\n");
}

// With --output the result goes elsewhere, and local must keep both its bytes and its modification
// time.
TEST(MergeCommand, OutputLeavesLocalUntouched) {
  Catalog c;
  const Stamp local = StampOf(c.dir / "local.xml");
  auto args = c.Args();
  args.insert(args.end(), {"--output", c.dir / "out/merged.xml"});
  // The folder has to exist before the run, since an output into a missing folder is refused.
  ASSERT_EQ(::mkdir((c.dir / "out").c_str(), 0700), 0);
  Outcome o = Tarnel(args);
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_TRUE(Same(local, StampOf(c.dir / "local.xml")));
  EXPECT_NE(ReadText(c.dir / "out/merged.xml").find("id=\"P047\""), std::string::npos);
}

TEST(MergeCommand, OutputDashWritesStandardOutputAndNoFile) {
  Catalog c;
  auto args = c.Args();
  args.insert(args.end(), {"--output", c.dir / "merged.xml"});
  // This run to a file provides the reference: standard output must later carry exactly the same
  // bytes.
  ASSERT_EQ(Tarnel(args).code, 0);
  const std::string expected = ReadText(c.dir / "merged.xml");

  // Run from the folder, so that a file named "-" would show up there.
  const Stamp local = StampOf(c.dir / "local.xml");
  // Built anew, because the earlier list already ends in an --output of its own.
  args = c.Args();
  args.insert(args.end(), {"--output", "-"});
  Outcome o = Tarnel(args, c.dir.path());
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, expected);
  EXPECT_EQ(o.err, "");
  EXPECT_TRUE(Same(local, StampOf(c.dir / "local.xml")));
  EXPECT_FALSE(Exists(c.dir / "-"));
  // grep -c prints 0 when no line matches but then ends with status 1, so the printed count is
  // compared and not the exit code.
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
  // With markers asked for, the marked result is what standard output gets.
  args.push_back("--conflict-markers");
  // The list still holds --output "-" from the run before. The markers change what is printed, not
  // the verdict: the exit code remains 1 because the conflict is unresolved.
  o = Tarnel(args, conflict.dir.path());
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.out.find("<<<<<<< local\n"), std::string::npos) << o.out;
  EXPECT_FALSE(Exists(conflict.dir / "-"));

  // The desktop application saves to a file, never to a stream.
  args = c.Args();
  args.insert(args.end(), {"--output", "-", "--interactive"});
  o = Tarnel(args, c.dir.path());
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.err, "merge: --output - applies to the batch merge, not to --interactive\n");
}

// An output in a folder that is not there (a typing error, most often) is
// refused before anything is read, merged or learned; no folder is made.
TEST(MergeCommand, OutputIntoAMissingFolderIsRefused) {
  Unruled u;
  const Stamp local = StampOf(u.dir / "local.xml");
  // Two depths are tried because the message must name the folder that would hold the output,
  // "missing/deeper" in the second case, and not the first absent one on the way.
  for (const std::string& folder : {u.dir / "missing", u.dir / "missing/deeper"}) {
    auto args = u.Args(u.dir / "rules.xml");
    // The last argument of this fixture's list is the output path, so it is replaced here instead
    // of a second --output being appended.
    args.back() = folder + "/out.xml";
    Outcome o = Tarnel(args);
    EXPECT_EQ(o.code, 2);
    EXPECT_EQ(o.err, "write " + folder + "/out.xml: folder " + folder + " does not exist\n");
    EXPECT_FALSE(Exists(u.dir / "missing"));
    EXPECT_FALSE(Exists(u.dir / "rules.xml")) << "no rule is learned for a merge that cannot be written";
    EXPECT_TRUE(Same(local, StampOf(u.dir / "local.xml")));
  }
  // A file where the output's folder should be is no folder.
  WriteText(u.dir / "plain", "");
  auto args = u.Args(u.dir / "rules.xml");
  args.back() = u.dir / "plain/out.xml";
  Outcome o = Tarnel(args);
  EXPECT_EQ(o.code, 2);
  // A plain file in the folder's place gets the system's own wording, unlike the "does not exist"
  // message for an absent folder.
  EXPECT_EQ(o.err, "write " + (u.dir / "plain/out.xml") + ": Not a directory\n");
}

// The output is named in six ways that all lead to base or remote. Comparing the strings would
// catch only the first two; the others need dot segments, a symbolic link or a hard link to be
// seen through.
TEST(MergeCommand, OutputOverBaseOrRemoteIsRefusedBeforeReading) {
  Catalog c;
  ASSERT_EQ(::symlink((c.dir / "remote.xml").c_str(), (c.dir / "remote-link.xml").c_str()), 0);
  // A hard link has a path of its own that resolves to nothing else, so only the identity of the
  // file (device and inode) ties it to base.xml.
  ASSERT_EQ(::link((c.dir / "base.xml").c_str(), (c.dir / "base-hard.xml").c_str()), 0);
  ::mkdir((c.dir / "sub").c_str(), 0700);
  // The folder sub was created above because the system resolves "sub/.." only if sub exists.
  const std::string spellings[] = {
      c.dir / "base.xml",        c.dir / "remote.xml",    c.dir / "sub/../base.xml", c.dir / "./sub/./../remote.xml",
      c.dir / "remote-link.xml", c.dir / "base-hard.xml",
  };
  for (const std::string& output : spellings) {
    auto args = c.Args();
    args.insert(args.end(), {"--output", output});
    // Taken anew for each spelling, so a failure points at the run that touched a file.
    const Stamp base = StampOf(c.dir / "base.xml"), remote = StampOf(c.dir / "remote.xml");
    Outcome o = Tarnel(args);
    EXPECT_EQ(o.code, 2) << output;
    // The message reads "the result must not replace base or remote". It is compared whole, so
    // changing its wording in the program means changing it here and below.
    EXPECT_EQ(o.err, "результат не должен заменять base или remote\n") << output;
    EXPECT_TRUE(Same(base, StampOf(c.dir / "base.xml")));
    EXPECT_TRUE(Same(remote, StampOf(c.dir / "remote.xml")));
  }
  // Checked before any file is read: a missing base is not what is reported.
  Outcome o = Tarnel({"merge", "--base", c.dir / "nothing.xml", "--local", c.dir / "local.xml", "--remote",
                      c.dir / "remote.xml", "--rules", c.dir / "rules.xml", "--output", c.dir / "nothing.xml"});
  // Neither base nor output exists in this run, so the match has to come from the paths; there is
  // no file whose identity could be compared as with the hard link.
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.err, "результат не должен заменять base или remote\n");
  // A settings file may not be one of the documents.
  o = Tarnel({"merge", "--base", c.dir / "base.xml", "--local", c.dir / "local.xml", "--remote", c.dir / "remote.xml",
              "--rules", c.dir / "local.xml"});
  EXPECT_EQ(o.code, 2);
  // The message reads "the settings path coincides with an XML or the result". Here the rules path
  // is local, which is also the output, since no --output is given.
  EXPECT_EQ(o.err, "путь настроек совпадает с XML или результатом\n");
}

// Covers both destinations: a separate output file must not come into being, and local must not
// change when it is the output itself.
TEST(MergeCommand, ConflictsAreListedAndNothingIsWritten) {
  Catalog c("conflict");
  const Stamp local = StampOf(c.dir / "local.xml");
  auto args = c.Args();
  args.insert(args.end(), {"--output", c.dir / "merged.xml"});
  Outcome o = Tarnel(args);
  EXPECT_EQ(o.code, 1) << o.err;
  // The whole text is fixed: the path with the product's id, the line and value on each side, and
  // the reason. An additional conflict line would fail the comparison too.
  EXPECT_EQ(
      o.err,
      "Conflict at /catalog/products/product[@id='P005']/price (local line 32: '120.00', remote line 32: '135.00'): "
      "text, CDATA or mixed content changed differently\n");
  EXPECT_TRUE(Same(local, StampOf(c.dir / "local.xml")));
  EXPECT_FALSE(Exists(c.dir / "merged.xml"));
  // Without --output the local file is the output, and stays as it was.
  o = Tarnel(c.Args());
  EXPECT_EQ(o.code, 1);
  EXPECT_TRUE(Same(local, StampOf(c.dir / "local.xml")));
}

// resolvedMarkers: a file with conflict markers with every block replaced
// by its local (or remote) section.
std::string resolvedMarkers(const std::string& text, bool local) {
  std::string out;
  // Which part of a conflict block the current line belongs to. Lines in Base are dropped
  // whichever side is asked for.
  enum { Outside, Local, Base, Remote } at = Outside;
  size_t from = 0;
  while (from < text.size()) {
    // Takes one line with its newline. For a last line without one, find gives npos and the
    // minimum falls back to the last index: in "a\nbc" (size 4) the first line ends at 2, and from
    // 2 on min(npos, 3) + 1 gives 4, so "bc" is kept whole. The loop does not run on empty text,
    // so size() - 1 cannot wrap around.
    const size_t end = std::min(text.find('\n', from), text.size() - 1) + 1;
    const std::string line = text.substr(from, end - from);
    from = end;
    // Only the first seven characters are tested, so longer markers, such as the nine-character
    // ones used below, are recognised as well. An opening marker counts anywhere; the other three
    // count only inside a block, so a line of equals signs elsewhere stays content.
    if (line.starts_with("<<<<<<<")) {
      at = Local;
    } else if (at != Outside && line.starts_with("|||||||")) {
      at = Base;
    } else if (at != Outside && line.starts_with("=======")) {
      at = Remote;
    } else if (at != Outside && line.starts_with(">>>>>>>")) {
      at = Outside;
    } else if (at == Outside || (at == Local && local) || (at == Remote && !local)) {
      // Reached only by content outside a block or in the chosen section; marker lines change the
      // state and are not copied. For a block with 120.00, 234.00 and 135.00 as local, base and
      // remote, local=true keeps 120.00 and local=false keeps 135.00.
      out += line;
    }
  }
  return out;
}

// Markers go only where the sides clash, and clean changes still go in. The first run writes to
// merged.xml and so leaves local.xml intact for the second, which overwrites it.
TEST(MergeCommand, ConflictMarkersAreWrittenWhereConflictsRemain) {
  Catalog c("conflict");
  // Remote also changes another product, which merges cleanly.
  std::string remote = ReadText(c.dir / "remote.xml");
  // 17 is the length of "<stock>13</stock>" (7 + 2 + 8). The first match is changed, and the
  // example has to contain one: otherwise find gives npos and replace throws.
  remote.replace(remote.find("<stock>13</stock>"), 17, "<stock>14</stock>");
  WriteText(c.dir / "remote.xml", remote);
  const std::string conflictLine =
      "Conflict at /catalog/products/product[@id='P005']/price (local line 32: '120.00', remote line 32: "
      "'135.00'): text, CDATA or mixed content changed differently\n";

  auto args = c.Args();
  args.insert(args.end(), {"--conflict-markers", "--output", c.dir / "merged.xml"});
  Outcome o = Tarnel(args);
  EXPECT_EQ(o.code, 1) << o.err;
  EXPECT_EQ(o.err, conflictLine);
  const std::string merged = ReadText(c.dir / "merged.xml");
  // Remote's change to the other product must stand in the file as a plain line, although the
  // merge as a whole ends with exit code 1.
  EXPECT_NE(merged.find("      <stock>14</stock>\n"), std::string::npos);
  EXPECT_NE(merged.find("<<<<<<< local\n"
                        "      <price currency=\"EUR\">120.00</price>\n"
                        "=======\n"
                        "      <price currency=\"EUR\">135.00</price>\n"
                        ">>>>>>> remote\n"),
            std::string::npos)
      << merged;

  // The git driver's flags: style, size and labels; the local file is the
  // output. Each resolution is a document the tool reads.
  args = c.Args();
  // The arguments go to the program as a list, so a label with spaces is a single argument. Size 9
  // must lengthen all four kinds of marker, as the expected block shows.
  args.insert(args.end(), {"--conflict-markers", "--conflict-style", "diff3", "--marker-size", "9", "--base-label",
                           "merged common ancestors", "--local-label", "HEAD", "--remote-label", "topic"});
  o = Tarnel(args);
  EXPECT_EQ(o.code, 1) << o.err;
  EXPECT_EQ(o.err, conflictLine);
  const std::string marked = ReadText(c.dir / "local.xml");
  EXPECT_NE(marked.find("<<<<<<<<< HEAD\n"
                        "      <price currency=\"EUR\">120.00</price>\n"
                        "||||||||| merged common ancestors\n"
                        "      <price currency=\"EUR\">234.00</price>\n"
                        "=========\n"
                        "      <price currency=\"EUR\">135.00</price>\n"
                        ">>>>>>>>> topic\n"),
            std::string::npos)
      << marked;
  // Taking either side throughout must give a document that inspect accepts. A block that began or
  // ended in the middle of an element could leave unbalanced tags behind.
  for (bool local : {true, false}) {
    WriteText(c.dir / "resolved.xml", resolvedMarkers(marked, local));
    EXPECT_EQ(Tarnel({"inspect", c.dir / "resolved.xml"}).code, 0) << (local ? "local" : "remote");
  }

  // std::tuple{...} turns the literals into const char*, so both entries have the same type and
  // the braced list can be deduced; an entry of another type would not compile.
  for (auto [flag, value, message] :
       {std::tuple{"--conflict-style", "diff4",
                   "merge: --conflict-style accepts \"merge\", \"diff3\" or \"zdiff3\", not \"diff4\"\n"},
        std::tuple{"--marker-size", "0", "merge: --marker-size must be a whole number from 1 to 999, not \"0\"\n"}}) {
    // local.xml now holds the marked result of the run above, which is no XML. The exact match on
    // the message therefore shows that the flag's value is what gets reported, not the state of
    // the document.
    args = c.Args();
    args.insert(args.end(), {"--conflict-markers", flag, value});
    o = Tarnel(args);
    EXPECT_EQ(o.code, 2);
    EXPECT_EQ(o.err, message);
  }
}

// Maven poms from a real history: each conflict line names the element as
// one finds it in the file (no namespace URIs), with its lines.
TEST(MergeCommand, ConflictLinesOfRealPomsNameElementsAndLines) {
  const std::string sample = std::string(TARNEL_SHARED_DIR) + "/corpus-sample/jackson-databind/";
  if (!Exists(sample)) GTEST_SKIP() << "no corpus sample";
  TempDir dir;
  // Reads the sample in place and writes only to the temporary folder. No rules.xml is put there,
  // and --no-learn keeps a run from creating one, so no run can profit from rules found by an
  // earlier one.
  auto merge = [&](const std::string& name, std::vector<std::string> flags) {
    const std::string d = sample + name + "/";
    std::vector<std::string> args = {"merge",           "--base",   d + "base.xml",   "--local",
                                     d + "local.xml",   "--remote", d + "remote.xml", "--rules",
                                     dir / "rules.xml", "--output", dir / "out.xml",  "--no-learn"};
    args.insert(args.end(), flags.begin(), flags.end());
    return Tarnel(args);
  };
  // With --relaxed exactly one conflict may remain, so the whole output is compared; the strict
  // runs below check only the form of their lines.
  Outcome o = merge("9e02de23a67f-01", {"--relaxed"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err,
            "Conflict at /project/parent/version (local line 8: '3.0.0-SNAPSHOT', remote line 8: "
            "'2.10.0.pr2-SNAPSHOT'): text, CDATA or mixed content changed differently\n");
  for (const char* name : {"9e02de23a67f-01", "be2a3e6d28e6-01"}) {
    o = merge(name, {});
    EXPECT_EQ(o.code, 1) << name;
    EXPECT_TRUE(o.err.starts_with("Conflict at /project")) << o.err;
    // An opening brace with a URI is how a namespaced name would show up; users should see the
    // bare element name.
    EXPECT_EQ(o.err.find("{http"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find(" (local line "), std::string::npos) << o.err;
  }
}

TEST(MergeCommand, NoLearnOnlyReadsTheRules) {
  Unruled u;
  // Neither the file nor the folder db exists. The last check looks for the folder, since creating
  // it would already be a write.
  const std::string rules = u.dir / "db/rules.xml";
  auto args = u.Args(rules);
  args.push_back("--no-learn");
  Outcome o = Tarnel(args);
  ASSERT_EQ(o.code, 0) << o.err;
  // The same text as in the test that stores the rule: leaving the rule unsaved must not change
  // the merge.
  EXPECT_EQ(ReadText(u.dir / "out.xml"),
            "<list>\n  <item id=\"1\">A</item>\n  <item id=\"2\">b</item>\n  <item id=\"3\">c</item>\n</list>\n");
  EXPECT_FALSE(Exists(u.dir / "db"));
}

TEST(MergeCommand, FallbackByLines) {
  Catalog c("conflict");
  const Stamp local = StampOf(c.dir / "local.xml");
  auto args = c.Args();
  args.insert(args.end(), {"--fallback", "words"});
  Outcome o = Tarnel(args);
  EXPECT_EQ(o.code, 2);
  // An unknown value is refused with a message that names both the accepted value and the one
  // given, and local stays as it was.
  EXPECT_EQ(o.err, "merge: --fallback accepts only \"lines\", not \"words\"\n");
  EXPECT_TRUE(Same(local, StampOf(c.dir / "local.xml")));

  // Both sides changed the same line of the price: the lines conflict too,
  // and the structural conflict is reported as without the flags.
  args = c.Args();
  args.insert(args.end(), {"--relaxed", "--fallback", "lines"});
  o = Tarnel(args);
  EXPECT_EQ(o.code, 1) << o.err;
  EXPECT_EQ(
      o.err,
      "Conflict at /catalog/products/product[@id='P005']/price (local line 32: '120.00', remote line 32: '135.00'): "
      "text, CDATA or mixed content changed differently\n");
  EXPECT_TRUE(Same(local, StampOf(c.dir / "local.xml")));

  // Different lines of one text: merged by lines, and said so.
  TempDir dir;
  // Local changes the first line of the text and remote the third. As a single text value the two
  // changes clash; by lines they do not, with the unchanged b between them.
  WriteText(dir / "base.xml", "<r>\n<item id=\"1\">\na\nb\nc\n</item>\n</r>\n");
  WriteText(dir / "local.xml", "<r>\n<item id=\"1\">\nA\nb\nc\n</item>\n</r>\n");
  WriteText(dir / "remote.xml", "<r>\n<item id=\"1\">\na\nb\nC\n</item>\n</r>\n");
  o = Tarnel({"merge", "--base", dir / "base.xml", "--local", dir / "local.xml", "--remote", dir / "remote.xml",
              "--rules", dir / "rules.xml", "--fallback", "lines"});
  EXPECT_EQ(o.code, 0) << o.err;
  // Falling back is announced on standard error even though the merge succeeds with exit code 0.
  // The empty braces in the path stand for names without a namespace.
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
  // The stored file must hold a profile for this root and a rule keyed by id; the validation below
  // shows that the database as a whole can be read again.
  EXPECT_NE(stored.find("<profile root=\"list\">"), std::string::npos) << stored;
  EXPECT_NE(stored.find("<field name=\"id\"></field>"), std::string::npos) << stored;
  Outcome valid = Tarnel({"rules", "validate", rules});
  EXPECT_EQ(valid.code, 0) << valid.err;
  EXPECT_EQ(valid.out, "Valid rules database: 1 profiles\n");

  // A second run finds the rule and adds nothing.
  o = Tarnel(u.Args(rules));
  ASSERT_EQ(o.code, 0) << o.err;
  // The bytes must be identical, so the second run may not append the rule again or reformat the
  // file.
  EXPECT_EQ(ReadText(rules), stored);
}

TEST(MergeCommand, LearnedRuleGoesToPersonalDatabaseWhenGiven) {
  Unruled u;
  const std::string shared = u.dir / "shared.xml", personal = u.dir / "personal.xml";
  WriteText(shared, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tarnel version=\"1\"></tarnel>\n");
  // The shared database is compared with its modification time, so even rewriting it unchanged
  // would fail the test.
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
  // The file already has a profile for another root. Learning a rule for list adds a second one
  // beside it, hence the 2 profiles reported below.
  WriteText(rules,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tarnel version=\"1\">\n  <profile root=\"other\">\n"
            "  </profile>\n</tarnel>\n");
  Outcome o = Tarnel(u.Args(rules));
  ASSERT_EQ(o.code, 0) << o.err;
  Outcome valid = Tarnel({"rules", "validate", rules});
  EXPECT_EQ(valid.code, 0) << valid.err;
  EXPECT_EQ(valid.out, "Valid rules database: 2 profiles\n");
}

// A supplied profile for roots of any namespace, and items of two shapes
// (plural forms keyed by quantity, array entries by their text) that need a
// rule for each place: the relaxed merge learns them, and the file stays
// valid.
TEST(MergeCommand, RulesLearnedForOnePlaceBesideAWildcardProfile) {
  TempDir dir;
  const std::string rules = dir / "rules.xml";
  const std::string supplied =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tarnel version=\"2\">\n"
      "  <profile root=\"resources\" namespace=\"*\">\n"
      "    <rule selector=\"string\" mode=\"attribute\" order=\"significant\"><field name=\"name\"/></rule>\n"
      "  </profile>\n</tarnel>\n";
  WriteText(rules, supplied);
  // Both plural items have the text %d, so only their quantity tells them apart, while the array
  // entries have no attribute at all.
  const std::string base =
      "<resources>\n    <string name=\"a\">A</string>\n    <plurals name=\"files\">\n"
      "        <item quantity=\"one\">%d</item>\n        <item quantity=\"other\">%d</item>\n    </plurals>\n"
      "    <string-array name=\"list\">\n        <item>x</item>\n        <item>y</item>\n    </string-array>\n"
      "</resources>\n";
  // Returns a changed copy, since text is taken by value. Only the first occurrence is replaced
  // and it has to exist: find giving npos would make replace throw.
  auto with = [](std::string text, std::string_view from, std::string_view to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const std::string local = with(base, ">A<", ">AA<");
  // The pattern runs on to the closing plurals tag to reach the second %d, the item for "other"; a
  // bare "%d" would match the item for "one".
  const std::string remote = with(base, "%d</item>\n    </plurals>", "%d!</item>\n    </plurals>");
  WriteText(dir / "base.xml", base);
  WriteText(dir / "local.xml", local);
  WriteText(dir / "remote.xml", remote);
  const std::vector<std::string> args = {"merge",    "--base",           dir / "base.xml", "--local", dir / "local.xml",
                                         "--remote", dir / "remote.xml", "--rules",        rules,     "--relaxed"};
  Outcome o = Tarnel(args);
  ASSERT_EQ(o.code, 0) << o.err;
  // The expected result is remote's text with local's change applied to it, so both edits and all
  // the white space are checked at once.
  EXPECT_EQ(ReadText(dir / "local.xml"), with(remote, ">A<", ">AA<"));
  EXPECT_EQ(Tarnel({"rules", "validate", rules}).code, 0);
}

TEST(MergeCommand, BadInputsFailWithExitTwoAndWriteNothing) {
  Catalog c;
  WriteText(c.dir / "broken.xml", "<catalog><products></catalog>");
  const Stamp local = StampOf(c.dir / "local.xml");
  // A file that cannot be opened is named by its path, one that does not parse by its role in the
  // merge. Only the start of the message is compared, which leaves the byte offset and the
  // parser's details open.
  const struct {
    std::string flag, value, message_start;
  } cases[] = {
      {"--base", c.dir / "missing.xml", "open " + (c.dir / "missing.xml") + ": No such file or directory"},
      {"--remote", c.dir / "broken.xml", "remote: XML at byte "},
      {"--base", c.dir / "broken.xml", "base: XML at byte "},
      {"--rules", c.dir / "broken.xml", "rules: XML at byte "},
  };
  for (const auto& tc : cases) {
    auto args = c.Args();
    // Puts the faulty path right after its flag. The bound i + 1 < size keeps the write inside the
    // list.
    for (size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] == tc.flag) args[i + 1] = tc.value;
    }
    Outcome o = Tarnel(args);
    EXPECT_EQ(o.code, 2) << tc.value;
    EXPECT_TRUE(o.err.starts_with(tc.message_start)) << o.err;
    EXPECT_TRUE(Same(local, StampOf(c.dir / "local.xml")));
  }
  // Root may read a file whatever its permission bits say, so the case would not fail as expected
  // when the tests run as root.
  if (geteuid() != 0) {
    ::chmod((c.dir / "remote.xml").c_str(), 0);
    Outcome o = Tarnel(c.Args());
    EXPECT_EQ(o.code, 2);
    EXPECT_NE(o.err.find("Permission denied"), std::string::npos);
  }
}

// A result that local's encoding cannot hold fails as it is written, in
// pieces, to the file or to standard output: exit 2 with the encoder's
// message, the output as it was, no temporary file left, nothing printed.
TEST(MergeCommand, ResultThatCannotBeEncodedLeavesTheOutputAsItWas) {
  TempDir dir;
  const std::string declared = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>";
  // The byte C0 in windows-1251 and the bytes D0 90 in UTF-8 are the same letter, U+0410, so item
  // 1 is equal in all three files. Only item 3 from remote brings a character, E4 B8 AD or U+4E2D,
  // that local's encoding lacks.
  WriteText(dir / "base.xml", declared + "<r><item id='1'>\xC0</item></r>");
  WriteText(dir / "local.xml", declared + "<r><item id='1'>\xC0</item><item id='2'/></r>");
  WriteText(dir / "remote.xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><item id='1'>\xD0\x90</item>"
            "<item id='3' k='\xE4\xB8\xAD'/></r>");
  WriteText(dir / "rules.xml",
            "<tarnel version=\"2\"><profile root=\"r\"><rule selector=\"item\" mode=\"attribute\" "
            "order=\"significant\"><field name=\"id\"/></rule></profile></tarnel>");
  const Stamp local = StampOf(dir / "local.xml");
  const std::vector<std::string> args = {"merge",           "--base",   dir / "base.xml",   "--local",
                                         dir / "local.xml", "--remote", dir / "remote.xml", "--rules",
                                         dir / "rules.xml"};
  // The empty string means that no --output is given and local would be replaced; "-" sends the
  // result to standard output.
  for (const std::string& output : {std::string(), std::string("-")}) {
    std::vector<std::string> run = args;
    if (!output.empty()) run.insert(run.end(), {"--output", output});
    Outcome o = Tarnel(run, dir.path());
    EXPECT_EQ(o.code, 2);
    // The offset fits item 3 standing directly after item 1: 45 bytes of declaration, 3 for <r>,
    // 13 for the start tag, 2 for the letter as UTF-8, 7 for the end tag and 16 up to the value
    // make 86.
    EXPECT_EQ(o.err, "result cannot be represented in windows-1251: character U+4E2D at byte 86 has no mapping\n");
    EXPECT_EQ(o.out, "");
    EXPECT_TRUE(Same(local, StampOf(dir / "local.xml")));
    EXPECT_EQ(RunProgram("/bin/sh", {"-c", "ls -a '" + dir.path() + "' | grep -c '^.tarnel-'"}).out, "0\n");
  }
}

// Inputs that do not parse, as they are met in repositories: merged by
// lines as a whole, as git merges them, with --fallback lines or
// --conflict-markers; refused as before without either.
TEST(MergeCommand, InputsThatDoNotParseMergeByLinesAsGitWould) {
  struct Files {
    std::string name, base, local, remote;
  };
  // In the first case none of the three files is XML; in the second only local fails to parse,
  // because of its second root.
  const Files clean[] = {
      {"plain text under an XML name", "hello\nthere\nworld\n", "Hello\nthere\nworld\n", "hello\nthere\nWorld\n"},
      {"a second root added by local", "<a>\n  <x>1</x>\n</a>\n", "<a>\n  <x>1</x>\n</a>\n<b/>\n",
       "<a>\n  <x>2</x>\n</a>\n"},
  };
  for (const Files& f : clean) {
    SCOPED_TRACE(f.name);
    TempDir dir;
    WriteText(dir / "base.xml", f.base);
    WriteText(dir / "local.xml", f.local);
    WriteText(dir / "remote.xml", f.remote);
    const std::vector<std::string> args = {"merge",           "--base",   dir / "base.xml",   "--local",
                                           dir / "local.xml", "--remote", dir / "remote.xml", "--rules",
                                           dir / "rules.xml"};
    Outcome o = Tarnel(args);
    EXPECT_EQ(o.code, 2);
    // All three plain files are unreadable as XML, yet base is the one named, so the order in
    // which inputs are reported is fixed here too.
    EXPECT_TRUE(o.err.starts_with(f.name.starts_with("plain") ? "base: " : "local: ")) << o.err;
    EXPECT_EQ(ReadText(dir / "local.xml"), f.local);

    auto withFallback = args;
    withFallback.insert(withFallback.end(), {"--fallback", "lines"});
    o = Tarnel(withFallback);
    EXPECT_EQ(o.code, 0) << o.err;
    // The path "/" stands for the whole document. The second line warns that the result is no
    // better formed than its input, while the exit code is still 0.
    EXPECT_TRUE(o.err.starts_with("merged by lines: /\nthe result is not well-formed XML, as an input was not: "))
        << o.err;
    // git merge-file writes its result over its first argument, so it is given a copy made from
    // the original text; local.xml already holds the tool's own result by now.
    WriteText(dir / "expected.xml", f.local);
    RunProgram("/usr/bin/git", {"merge-file", dir / "expected.xml", dir / "base.xml", dir / "remote.xml"});
    EXPECT_EQ(ReadText(dir / "local.xml"), ReadText(dir / "expected.xml"));
  }

  // A truncated local file whose last lines remote changed too: git's
  // markers with --conflict-markers, the parse error without.
  TempDir dir;
  const std::string base = "<a>\n  <x>1</x>\n  <y>1</y>\n</a>\n";
  // Cut off inside the y element and without a final newline, so the merge by lines also has to
  // cope with an unfinished last line.
  const std::string local = "<a>\n  <x>2</x>\n  <y>";
  WriteText(dir / "base.xml", base);
  WriteText(dir / "local.xml", local);
  WriteText(dir / "remote.xml", "<a>\n  <x>3</x>\n  <y>1</y>\n</a>\n");
  std::vector<std::string> args = {
      "merge",   "--base",          dir / "base.xml", "--local", dir / "local.xml", "--remote", dir / "remote.xml",
      "--rules", dir / "rules.xml", "--fallback",     "lines"};
  Outcome o = Tarnel(args);
  // --fallback lines alone is not enough here: the lines clash as well, so the parse error is
  // reported and local is left as it was. The next run depends on that, since it merges the same
  // file.
  EXPECT_EQ(o.code, 2);
  EXPECT_TRUE(o.err.starts_with("local: XML at byte ")) << o.err;
  EXPECT_EQ(ReadText(dir / "local.xml"), local);

  args.insert(args.end(), {"--conflict-markers", "--conflict-style", "diff3", "--local-label", "ours"});
  o = Tarnel(args);
  EXPECT_EQ(o.code, 1) << o.err;
  EXPECT_TRUE(
      o.err.starts_with("Conflict at /: lines changed differently in a document that does not parse: "
                        "local: XML at byte "))
      << o.err;
  WriteText(dir / "expected.xml", local);
  // The labels are taken in the order local, base, remote. Only the first was set for the tool, so
  // "base" and "remote" check the names it uses when no label is given.
  RunProgram("/usr/bin/git", {"merge-file", "--diff3", "-L", "ours", "-L", "base", "-L", "remote", dir / "expected.xml",
                              dir / "base.xml", dir / "remote.xml"});
  const std::string expected = ReadText(dir / "expected.xml");
  // Without this check a git that failed to run would leave expected.xml as a plain copy of local,
  // and the comparison below would mislead.
  EXPECT_NE(expected.find("<<<<<<< ours\n"), std::string::npos) << expected;
  EXPECT_EQ(ReadText(dir / "local.xml"), expected);
}

TEST(MergeCommand, MissingRulesFileMergesWithEmptyDatabase) {
  Catalog c;
  auto args = c.Args();
  // Index 8 is the value after --rules in the list from Catalog::Args.
  args[8] = c.dir / "no-such-rules.xml";
  // The catalog's products need a rule; without one it is inferred from the ids.
  Outcome o = Tarnel(args);
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_NE(ReadText(c.dir / "local.xml").find("id=\"P047\""), std::string::npos);
}

TEST(MergeCommand, UsageAndHelp) {
  // The names need not exist: the missing --remote is reported before any file is opened.
  Outcome o = Tarnel({"merge", "--base", "b.xml", "--local", "l.xml"});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.err, "merge requires --base, --local and --remote\n");
  // All three flags are present, but a stray argument is answered with the same message as a
  // missing flag.
  o = Tarnel({"merge", "--base", "b", "--local", "l", "--remote", "r", "extra"});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.err, "merge requires --base, --local and --remote\n");
  // Help asked for alone is an answer, on standard output; among other flags
  // it is the parser's usage error.
  o = Tarnel({"merge", "--help"});
  EXPECT_EQ(o.code, 0);
  for (const char* text :
       {"-base", "common ancestor XML", "-local", "local XML; replaced only on success", "-remote", "remote XML",
        "-rules", "rules XML database", "-user-rules", "additional personal rules database", "-output",
        "result path; defaults to --local", "-interactive", "open interactive application"}) {
    EXPECT_NE(o.out.find(text), std::string::npos) << text;
  }
  o = Tarnel({"merge", "--local", "l.xml", "-h"});
  EXPECT_EQ(o.code, 2);
  // Here the flag list goes to standard error with exit code 2, in contrast to the lone --help
  // above, which answers on standard output with 0.
  EXPECT_NE(o.err.find("-user-rules string\n    \tadditional personal rules database"), std::string::npos) << o.err;
  o = Tarnel({"merge", "--bse", "x"});
  EXPECT_EQ(o.code, 2);
  // The unknown flag is reported with one dash although it was given with two. Only the start is
  // compared, which leaves open what follows the message.
  EXPECT_TRUE(o.err.starts_with("flag provided but not defined: -bse\n")) << o.err;
}

}  // namespace
}  // namespace tarnel::e2e
