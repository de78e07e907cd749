// Merges through the driver that `tarnel install` registers, from a fresh
// repository with no policy and no rules: real files from the shared sample,
// a conflict left with git's markers in both styles, `git merge --abort`,
// files that do not parse, and the repository's own rules.
#include <filesystem>

#include "git_fresh_repo.h"

namespace tarnel::e2e {
namespace {

const std::string kSample = std::string(TARNEL_SHARED_DIR) + "/corpus-sample";

class GitInstalledDriverTest : public FreshRepoTest {
 protected:
  void SetUp() override {
    FreshRepoTest::SetUp();
    const Outcome installed = Tarnel({"install"});
    ASSERT_EQ(installed.code, 0) << installed.err;
  }
};

// One side of every conflict block of a merge written with markers of
// length size: ours (the part after the opening marker) or theirs.
std::string TakeSide(const std::string& text, bool ours, size_t size = 7) {
  const auto isMarker = [&](const std::string& line, char c) {
    return line.size() >= size && line.find_first_not_of(c) >= size && (line.size() == size || line[size] == ' ');
  };
  enum { Outside, Ours, Base, Theirs } at = Outside;
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(start, end - start);
    const std::string bare = line.substr(0, line.find_last_not_of("\r\n") + 1);
    start = end;
    if (at == Outside && isMarker(bare, '<')) {
      at = Ours;
    } else if (at == Ours && isMarker(bare, '|')) {
      at = Base;
    } else if ((at == Ours || at == Base) && isMarker(bare, '=')) {
      at = Theirs;
    } else if (at == Theirs && isMarker(bare, '>')) {
      at = Outside;
    } else if (at == Outside || (at == Ours && ours) || (at == Theirs && !ours)) {
      out += line;
    }
  }
  return out;
}

bool Parses(const std::string& dir, const std::string& text) {
  const std::string file = dir + "/side.xml";
  WriteText(file, text);
  return RunProgram(Program("tarnel"), {"inspect", file}, dir).code == 0;
}

TEST_F(GitInstalledDriverTest, RealMergesFromTheSampleGiveWhatTheMergeGivesAndNeverLessThanGit) {
  struct Case {
    std::string name, dir, path;
  };
  std::vector<Case> cases;
  if (!std::filesystem::exists(kSample)) GTEST_SKIP() << "no sample at " << kSample;
  for (const auto& project : std::filesystem::directory_iterator(kSample)) {
    if (!project.is_directory()) continue;
    for (const auto& merge : std::filesystem::directory_iterator(project)) {
      if (!std::filesystem::exists(merge.path() / "meta.txt")) continue;
      std::string path;
      std::istringstream meta(ReadText(merge.path() / "meta.txt"));
      for (std::string line; std::getline(meta, line);) {
        if (line.starts_with("path\t")) path = line.substr(5);
      }
      const std::string name = project.path().filename().string() + "/" + merge.path().filename().string();
      cases.push_back({name, merge.path(), name + "/" + path});
    }
  }
  ASSERT_FALSE(cases.empty());
  // All of them in one merge: git calls the driver once for each file.
  const auto side = [&](const std::string& file) {
    Files files;
    for (const Case& c : cases) files.push_back({c.path, ReadText(c.dir + "/" + file)});
    return files;
  };
  Branches(side("base.xml"), side("local.xml"), side("remote.xml"));
  const Outcome merge = Git({"merge", "--no-edit", "feature"});
  EXPECT_NE(merge.code, 128) << merge.err;

  int clean = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The merge command on the same three files, with the flags of the line.
    const std::string out = tmp_ / "direct.xml";
    std::remove(out.c_str());
    const Outcome direct =
        RunProgram(Program("tarnel"),
                   {"merge", "--base", c.dir + "/base.xml", "--local", c.dir + "/local.xml", "--remote",
                    c.dir + "/remote.xml", "--output", out, "--rules", tmp_ / "no-rules.xml", "--no-learn", "--relaxed",
                    "--fallback", "lines", "--conflict-markers", "--marker-size", "7"},
                   tmp_.path());
    ASSERT_NE(direct.code, 2) << direct.err;
    const std::string merged = ReadText(repo_ + "/" + c.path);
    EXPECT_TRUE(merged == ReadText(out)) << "the driver's result differs from the merge's";
    const std::string state = MustGit({"status", "--porcelain", "--", c.path});
    EXPECT_EQ(state.starts_with("UU "), direct.code == 1) << state;
    EXPECT_NE(merge.err.find("[tarnel] \"" + c.path + "\": "), std::string::npos);

    // Where git's line merge gives what people committed, so does the driver.
    const std::string lines = tmp_ / "lines.xml";
    WriteText(lines, ReadText(c.dir + "/local.xml"));
    const Outcome lineMerge = Git({"merge-file", lines, c.dir + "/base.xml", c.dir + "/remote.xml"}, tmp_.path());
    const std::string committed = ReadText(c.dir + "/result.xml");
    if (lineMerge.code == 0 && ReadText(lines) == committed) {
      EXPECT_EQ(direct.code, 0) << "git merges it cleanly";
      EXPECT_TRUE(merged == committed) << "git's result is the committed one, the driver's differs";
    }
    clean += direct.code == 0 ? 1 : 0;
  }
  EXPECT_GT(clean, 0);
  EXPECT_NE(merge.err.find("без политики"), std::string::npos) << merge.err;
  // Nothing was learned into any database.
  EXPECT_FALSE(Exists(tmp_ / "localappdata")) << "the personal database stays untouched";
  EXPECT_FALSE(Exists(repo_ + "/.tarnel")) << "the repository's rules are only read";
}

TEST_F(GitInstalledDriverTest, AConflictIsLeftWithGitsMarkersInBothStylesAndEverySideParses) {
  MustGit({"config", "merge.conflictStyle", "merge"});
  for (const std::string style : {"merge", "diff3"}) {
    SCOPED_TRACE(style);
    MustGit({"config", "merge.conflictStyle", style});
    if (style == "diff3") {
      // Git's attribute for the marker length reaches the driver as %L.
      WriteText(repo_ + "/.git/info/attributes",
                ReadText(repo_ + "/.git/info/attributes") + "catalog.xml conflict-marker-size=9\n");
    }
    const size_t size = style == "diff3" ? 9 : 7;
    MustGit({"checkout", "-q", "--orphan", "start-" + style});
    MustGit({"rm", "-rfq", "--ignore-unmatch", "."});
    Put({{"catalog.xml", Catalog("10", "20")}});
    MustGit({"commit", "-q", "-m", "base"});
    MustGit({"checkout", "-q", "-b", "theirs-" + style});
    Put({{"catalog.xml", Catalog("12", "25")}});
    MustGit({"commit", "-q", "-m", "theirs"});
    MustGit({"checkout", "-q", "start-" + style});
    Put({{"catalog.xml", Catalog("11", "20")}});
    MustGit({"commit", "-q", "-m", "ours"});

    const Outcome merge = Git({"merge", "--no-edit", "theirs-" + style});
    EXPECT_EQ(merge.code, 1) << merge.out << merge.err;
    EXPECT_NE(merge.err.find("[tarnel] \"catalog.xml\": конфликт; маркеры записаны в local — без политики\n"),
              std::string::npos)
        << merge.err;
    const std::string marked = ReadText(repo_ + "/catalog.xml");
    EXPECT_NE(marked.find(std::string(size, '<') + " "), std::string::npos) << marked;
    EXPECT_EQ(marked.find(std::string(size, '|') + " ") != std::string::npos, style == "diff3") << marked;
    EXPECT_EQ(MustGit({"status", "--porcelain"}), "UU catalog.xml");
    EXPECT_NE(Git({"diff", "--check"}).code, 0) << "git sees the markers";

    // Everything that merged cleanly is in, and either choice is a document.
    const std::string ours = TakeSide(marked, true, size), theirs = TakeSide(marked, false, size);
    EXPECT_EQ(ours, Catalog("11", "25"));
    EXPECT_EQ(theirs, Catalog("12", "25"));
    EXPECT_TRUE(Parses(tmp_.path(), ours));
    EXPECT_TRUE(Parses(tmp_.path(), theirs));

    // Git recreates the markers through the driver.
    WriteText(repo_ + "/catalog.xml", ours);
    MustGit({"checkout", "--conflict=merge", "--", "catalog.xml"});
    EXPECT_EQ(ReadText(repo_ + "/catalog.xml"), marked);
    MustGit({"merge", "--abort"});
  }
}

TEST_F(GitInstalledDriverTest, LabelsAndMarkerSizeAsNewerGitExpandsThem) {
  // Git 2.44 and later put the labels in %S %X %Y; git 2.39 leaves them as
  // they are, and the merge's own labels are written instead.
  MustGit({"config", "merge.conflictStyle", "diff3"});
  const std::string driverLine = MustGit({"config", "--get", "merge.tarnel.driver"});
  const auto run = [&](const std::string& s, const std::string& x, const std::string& y) {
    Sides(Catalog("10", "20"), Catalog("11", "20"), Catalog("12", "20"));
    std::string line = driverLine;
    const std::vector<std::pair<std::string, std::string>> placeholders = {{"%O", tmp_ / "O.xml"},
                                                                           {"%A", tmp_ / "A.xml"},
                                                                           {"%B", tmp_ / "B.xml"},
                                                                           {"%P", "'catalog.xml'"},
                                                                           {"%L", "10"},
                                                                           {"%S", s},
                                                                           {"%X", x},
                                                                           {"%Y", y}};
    for (const auto& [placeholder, value] : placeholders) line.replace(line.find(placeholder), 2, value);
    return RunProgram("/bin/sh", {"-c", line}, repo_);
  };

  const Outcome newer = run("'merged common ancestors'", "HEAD", "'feature branch'");
  EXPECT_EQ(newer.code, 1) << newer.err;
  const std::string marked = LocalResult();
  for (const std::string line :
       {"<<<<<<<<<< HEAD\n", "|||||||||| merged common ancestors\n", "==========\n", ">>>>>>>>>> feature branch\n"}) {
    EXPECT_NE(marked.find(line), std::string::npos) << line << " in\n" << marked;
  }

  const Outcome older = run("%S", "%X", "%Y");
  EXPECT_EQ(older.code, 1) << older.err;
  for (const std::string line : {"<<<<<<<<<< local\n", "|||||||||| base\n", ">>>>>>>>>> remote\n"}) {
    EXPECT_NE(LocalResult().find(line), std::string::npos) << line << " in\n" << LocalResult();
  }
}

TEST_F(GitInstalledDriverTest, MergeAbortGivesBackTheBranchAsItWas) {
  Branches({{"catalog.xml", Catalog("10", "20")}}, {{"catalog.xml", Catalog("11", "20")}},
           {{"catalog.xml", Catalog("12", "20")}});
  const std::string head = MustGit({"rev-parse", "HEAD"});
  ASSERT_EQ(Git({"merge", "--no-edit", "feature"}).code, 1);
  ASSERT_NE(ReadText(repo_ + "/catalog.xml"), Catalog("11", "20"));
  MustGit({"merge", "--abort"});
  EXPECT_EQ(ReadText(repo_ + "/catalog.xml"), Catalog("11", "20"));
  EXPECT_EQ(MustGit({"status", "--porcelain"}), "");
  EXPECT_EQ(MustGit({"rev-parse", "HEAD"}), head);
  EXPECT_FALSE(Exists(repo_ + "/.git/MERGE_HEAD"));
}

TEST_F(GitInstalledDriverTest, TheRepositorysCommittedRulesAreRead) {
  // A rules file that cannot load shows that the driver reads it, from the
  // top of the work tree whatever folder the merged file is in.
  Put({{".tarnel/rules.xml", "<tarnel version=\"9\"/>\n"}});
  Branches({{"sub/catalog.xml", Catalog("10", "20")}}, {{"sub/catalog.xml", Catalog("11", "20")}},
           {{"sub/catalog.xml", Catalog("10", "21")}});
  const Outcome merge = Git({"merge", "--no-edit", "feature"});
  EXPECT_EQ(merge.code, 1);
  EXPECT_NE(merge.err.find("[tarnel] \"sub/catalog.xml\": ошибка\n"), std::string::npos) << merge.err;
  EXPECT_EQ(ReadText(repo_ + "/sub/catalog.xml"), Catalog("11", "20"));
  MustGit({"merge", "--abort"});

  // Valid rules merge, and stay as committed.
  MustGit({"checkout", "-q", "-b", "fixed"});
  Put({{".tarnel/rules.xml", kRules}});
  MustGit({"commit", "-q", "-m", "rules"});
  const Outcome fixed = Git({"merge", "--no-edit", "feature"});
  EXPECT_EQ(fixed.code, 0) << fixed.err;
  EXPECT_EQ(ReadText(repo_ + "/sub/catalog.xml"), Catalog("11", "21"));
  EXPECT_EQ(ReadText(repo_ + "/.tarnel/rules.xml"), kRules);
}

TEST_F(GitInstalledDriverTest, FilesThatDoNotParseMergeByLinesAsGitWould) {
  // Plain text under an XML name, changed far apart: clean, as for git.
  const std::string text = "one\ntwo\nthree\nfour\nfive\nsix\n";
  Branches({{"notes.xml", text}, {"bad.xml", "<a>\n  <b>1</b>\n</a>\n"}},
           {{"notes.xml", "ONE\ntwo\nthree\nfour\nfive\nsix\n"}, {"bad.xml", "<a>\n  <b>2</b>\n</a>\n<x/>\n"}},
           {{"notes.xml", "one\ntwo\nthree\nfour\nfive\nSIX\n"}, {"bad.xml", "<a>\n  <b>3</b>\n</a>\n"}});
  // Both sides added a file too: git hands over an empty ancestor.
  MustGit({"checkout", "-q", "feature"});
  Put({{"new.xml", "<n>\n  <theirs/>\n</n>\n"}});
  MustGit({"commit", "-q", "-m", "theirs adds"});
  MustGit({"checkout", "-q", "main"});
  Put({{"new.xml", "<n>\n  <ours/>\n</n>\n"}});
  MustGit({"commit", "-q", "-m", "ours adds"});

  const Outcome merge = Git({"merge", "--no-edit", "feature"});
  EXPECT_EQ(merge.code, 1) << merge.err;
  EXPECT_EQ(ReadText(repo_ + "/notes.xml"), "ONE\ntwo\nthree\nfour\nfive\nSIX\n");
  // Two roots on one side, a conflicting line: git's markers, both sides in.
  for (const std::string file : {"bad.xml", "new.xml"}) {
    SCOPED_TRACE(file);
    const std::string left = ReadText(repo_ + "/" + file);
    EXPECT_NE(left.find("<<<<<<< "), std::string::npos) << left;
    EXPECT_NE(left.find(">>>>>>> "), std::string::npos) << left;
  }
  EXPECT_NE(ReadText(repo_ + "/new.xml").find("  <theirs/>\n"), std::string::npos);
  EXPECT_NE(ReadText(repo_ + "/bad.xml").find("  <b>3</b>\n"), std::string::npos);
  EXPECT_EQ(MustGit({"diff", "--name-only", "--diff-filter=U"}), "bad.xml\nnew.xml") << "notes.xml is merged";
}

}  // namespace
}  // namespace tarnel::e2e
