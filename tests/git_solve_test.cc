// `tarnel solve` on files that git's own line merge left conflicted: the
// three versions come from the index, the result goes into the working file,
// and marking it resolved stays the user's step.
#include "git_fresh_repo.h"

namespace tarnel::e2e {
namespace {

using GitSolveTest = FreshRepoTest;

// Each name serves as both key and text, so the list of names fixes the whole file byte for byte:
// "ok" gives the line <string name="ok">ok text</string>. Tests can therefore compare a merged
// file with a freshly built one.
std::string Strings(const std::vector<std::string>& names) {
  std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<resources>\n";
  for (const std::string& name : names) text += "    <string name=\"" + name + "\">" + name + " text</string>\n";
  return text + "</resources>\n";
}

const std::string kStrings = "app/src/main/res/values/strings.xml";

TEST_F(GitSolveTest, MergesWhatGitLeftConflictedAndLeavesGitAddToTheUser) {
  // Each side adds its own line right after "ok". Git's line merge sees two different insertions
  // at the same spot and conflicts, while the elements themselves differ by name.
  Branches({{kStrings, Strings({"app_name", "ok"})}}, {{kStrings, Strings({"app_name", "ok", "cancel"})}},
           {{kStrings, Strings({"app_name", "ok", "retry"})}});
  const Outcome merge = Git({"merge", "--no-edit", "feature"});
  ASSERT_EQ(merge.code, 1) << "git's own merge conflicts: " << merge.out;
  ASSERT_NE(ReadText(repo_ + "/" + kStrings).find("<<<<<<< HEAD\n"), std::string::npos);

  // From a folder below the top, with the path as the user types it there.
  const Outcome solved = Tarnel({"solve", "res/values/strings.xml"}, repo_ + "/app/src/main");
  EXPECT_EQ(solved.code, 0) << solved.err;
  // The path was typed relative to app/src/main, but both messages name the file from the top of
  // the work tree.
  EXPECT_EQ(solved.out, kStrings + ": merged; mark it resolved with git add\n");
  EXPECT_NE(solved.err.find("[tarnel] \"" + kStrings + "\": XML-слияние выполнено — без политики\n"), std::string::npos)
      << solved.err;
  // The expected order is part of the check: our "cancel" comes first, then their "retry".
  const std::string both = Strings({"app_name", "ok", "cancel", "retry"});
  EXPECT_EQ(ReadText(repo_ + "/" + kStrings), both);
  // UU means the index still holds the unmerged stages; only the working file was rewritten.
  EXPECT_EQ(MustGit({"status", "--porcelain"}), "UU " + kStrings) << "still the user's to mark resolved";
  MustGit({"add", kStrings});
  MustGit({"commit", "-q", "--no-edit"});
  // MustGit gives the text back without its final newline, so one is added before the comparison.
  EXPECT_EQ(MustGit({"show", "HEAD:" + kStrings}) + "\n", both);
}

TEST_F(GitSolveTest, FilesItCannotSolveAreLeftAlone) {
  // Three states are prepared: a.xml changes the same line on both sides, b.xml stays as in the
  // base, and gone.xml is edited here but deleted on feature by the extra commit below.
  Branches({{"a.xml", "<a>\n  <x>1</x>\n</a>\n"}, {"b.xml", "<b/>\n"}, {"gone.xml", "<g>\n  <x>1</x>\n</g>\n"}},
           {{"a.xml", "<a>\n  <x>2</x>\n</a>\n"}, {"gone.xml", "<g>\n  <x>2</x>\n</g>\n"}},
           {{"a.xml", "<a>\n  <x>3</x>\n</a>\n"}});
  MustGit({"checkout", "-q", "feature"});
  MustGit({"rm", "-q", "gone.xml"});
  MustGit({"commit", "-q", "-m", "gone"});
  MustGit({"checkout", "-q", "main"});
  ASSERT_EQ(Git({"merge", "--no-edit", "feature"}).code, 1);
  // The user has resolved a.xml by hand already, without git add.
  WriteText(repo_ + "/a.xml", "<a>\n  <x>4</x>\n</a>\n");

  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"solve"}, "usage: tarnel solve FILE...\n"},
      {{"solve", "b.xml"}, "b.xml: not conflicted\n"},
      {{"solve", "a.xml"},
       "a.xml: holds no conflict markers (edited already?); \"git checkout -m a.xml\" brings git's conflicted "
       "version back\n"},
      {{"solve", "gone.xml"}, "gone.xml: deleted on one side; keep it with git add or remove it with git rm\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Outcome o = Tarnel(c.args);
    // Code 2 marks a refusal, unlike code 1 in the next test, where solve runs and a conflict
    // remains.
    EXPECT_EQ(o.code, 2);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.out, "");
  }
  // The hand-made 4 must survive, and gone.xml keeps our 2, the version git left in the folder.
  EXPECT_EQ(ReadText(repo_ + "/a.xml"), "<a>\n  <x>4</x>\n</a>\n");
  EXPECT_EQ(ReadText(repo_ + "/gone.xml"), "<g>\n  <x>2</x>\n</g>\n");

  const std::string outside = tmp_ / "outside";
  std::system(("mkdir -p '" + outside + "'").c_str());
  const Outcome o = Tarnel({"solve", "a.xml"}, outside);
  EXPECT_EQ(o.code, 2);
  // Only the beginning is compared, because git's own message continues after these words.
  EXPECT_TRUE(o.err.starts_with("tarnel solve: not inside a git work tree (fatal: not a git repository")) << o.err;
}

TEST_F(GitSolveTest, AFileBothSidesAddedStaysConflictedWithBothSidesInIt) {
  // This commit gives both branches a common ancestor without new.xml, so each side adds the file
  // independently.
  Put({{"README", "x\n"}});
  MustGit({"commit", "-q", "-m", "start"});
  MustGit({"checkout", "-q", "-b", "feature"});
  Put({{"new.xml", "<n>\n  <theirs/>\n</n>\n"}});
  MustGit({"commit", "-q", "-m", "theirs"});
  MustGit({"checkout", "-q", "main"});
  Put({{"new.xml", "<n>\n  <ours/>\n</n>\n"}});
  MustGit({"commit", "-q", "-m", "ours"});
  ASSERT_EQ(Git({"merge", "--no-edit", "feature"}).code, 1);

  // There is no ancestor (no stage 1): nothing for the structure to merge.
  const Outcome o = Tarnel({"solve", "new.xml"});
  EXPECT_EQ(o.code, 1) << o.err;
  EXPECT_NE(o.err.find("файл добавлен в обеих ветках с разным содержимым"), std::string::npos) << o.err;
  const std::string left = ReadText(repo_ + "/new.xml");
  for (const std::string part : {"<<<<<<< ", "  <ours/>\n", "=======\n", "  <theirs/>\n", ">>>>>>> "}) {
    EXPECT_NE(left.find(part), std::string::npos) << part << " in\n" << left;
  }
  // AA is git's state for a file added by both sides; solve must not stage anything here either.
  EXPECT_EQ(MustGit({"status", "--porcelain", "--", "new.xml"}), "AA new.xml");
}

}  // namespace
}  // namespace tarnel::e2e
