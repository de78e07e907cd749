// `tarnel git-driver` where the policy settles nothing and the structural
// merge runs: inside `git merge`, and after the decisions that fall back to it.
#include "git_driver_support.h"

namespace tarnel::e2e {
namespace {

using GitDriverMergeTest = GitRepoTest;

// Ours raises the first price to 11 and theirs the second to 21; the structural merge has to keep
// both, giving 11 and 21.
TEST_F(GitDriverMergeTest, StructuralMergeSettlesWhatLinesCannot) {
  // Each side changes another product, on adjacent lines.
  const std::string base = Catalog("10", "20"), ours = Catalog("11", "20"), theirs = Catalog("10", "21");
  WriteText(tmp_ / "o", base);
  WriteText(tmp_ / "a", ours);
  WriteText(tmp_ / "b", theirs);
  // merge-file takes ours, base and theirs in that order and exits with the number of conflicts.
  // With -p it prints the result, so the file a is not overwritten.
  EXPECT_GT(Git({"merge-file", "-p", tmp_ / "a", tmp_ / "o", tmp_ / "b"}, tmp_.path()).code, 0)
      << "a line-based merge should see a conflict here";

  Diverge({{"products.xml", base}}, {{"products.xml", ours}}, {{"products.xml", theirs}}, "work");
  const Outcome merge = Git({"merge", "--no-edit", "feature"});
  EXPECT_EQ(merge.code, 0) << merge.err;
  EXPECT_NE(merge.err.find("[tarnel] \"products.xml\": XML-слияние выполнено — политика выбора файла целиком "
                           "неприменима\n"),
            std::string::npos)
      << merge.err;
  EXPECT_EQ(ReadText(repo_ + "/products.xml"), Catalog("11", "21"));
  // An empty status means that the merge was committed and no stray file was left in the work
  // tree.
  EXPECT_EQ(MustGit({"status", "--porcelain"}), "");
}

// Both sides change the same price from 10, to 11 and to 12, so no merge can keep both.
TEST_F(GitDriverMergeTest, RealConflictLeavesGitsConflictStateAndLocalUnchanged) {
  Diverge({{"products.xml", Catalog("10", "20")}}, {{"products.xml", Catalog("11", "20")}},
          {{"products.xml", Catalog("12", "20")}}, "work");
  const Outcome merge = Git({"merge", "--no-edit", "feature"});
  EXPECT_EQ(merge.code, 1) << merge.err;
  EXPECT_NE(merge.err.find("Conflict at "), std::string::npos) << merge.err;
  EXPECT_NE(merge.err.find("[tarnel] \"products.xml\": конфликт; local не изменён — политика выбора файла целиком "
                           "неприменима\n"),
            std::string::npos)
      << merge.err;
  // The file equals ours exactly, which also rules out conflict markers in it.
  EXPECT_EQ(ReadText(repo_ + "/products.xml"), Catalog("11", "20"));
  // UU is git's code for a path modified on both sides and still unmerged.
  EXPECT_EQ(MustGit({"status", "--porcelain", "--untracked-files=no"}), "UU products.xml");
}

TEST_F(GitDriverMergeTest, FileAddedOnBothBranches) {
  // Git passes an empty file as the base of two additions. Different ones are
  // a conflict, not an unreadable base; the policy still settles its files.
  Commit({{"readme.txt", "start\n"}}, "start");
  MustGit({"checkout", "-q", "-b", "feature"});
  Commit({{"products.xml", Catalog("10", "21")}, {"local-settings.xml", "<s v=\"2\"/>\n"}}, "theirs");
  // Starting again from main leaves the common ancestor without either XML file, so git sees two
  // additions of each.
  MustGit({"checkout", "-q", "-b", "work", "main"});
  Commit({{"products.xml", Catalog("11", "20")}, {"local-settings.xml", "<s v=\"1\"/>\n"}}, "ours");

  const Outcome merge = Git({"merge", "--no-edit", "feature"});
  EXPECT_EQ(merge.code, 1) << merge.err;
  EXPECT_NE(merge.err.find("[tarnel] \"products.xml\": конфликт; local не изменён — политика выбора файла целиком "
                           "неприменима; файл добавлен в обеих ветках с разным содержимым\n"),
            std::string::npos)
      << merge.err;
  // The keep-local-files list settles this file before any merge, so its differing contents raise
  // no conflict.
  EXPECT_NE(merge.err.find("[tarnel] \"local-settings.xml\": оставлен local — файл из списка keep-local-files\n"),
            std::string::npos)
      << merge.err;
  // The word means "error": an empty base must be reported as a conflict, not as a failure of the
  // driver.
  EXPECT_EQ(merge.err.find("ошибка"), std::string::npos) << merge.err;
  EXPECT_EQ(ReadText(repo_ + "/products.xml"), Catalog("11", "20"));
  EXPECT_EQ(ReadText(repo_ + "/local-settings.xml"), "<s v=\"1\"/>\n");
  // AA stands for added on both sides. The local settings file is missing from the status because
  // its result equals what the current branch already has.
  EXPECT_EQ(MustGit({"status", "--porcelain", "--untracked-files=no"}), "AA products.xml");
}

TEST_F(GitDriverMergeTest, EmptyBaseCalledDirectly) {
  // Git settles identical additions itself; called anyway, the driver keeps
  // local. Different additions are a conflict, also for an eligible file
  // whose policy falls back to the merge.
  const struct {
    std::string name, path, local, remote;
    int code;
    std::string err;
  } cases[] = {
      {"identical", "products.xml", Catalog("10", "20"), Catalog("10", "20"), 0,
       "[tarnel] \"products.xml\": оставлен local — local и remote совпадают\n"},
      {"different", "products.xml", Catalog("11", "20"), Catalog("10", "21"), 1,
       "[tarnel] \"products.xml\": конфликт; local не изменён — политика выбора файла целиком неприменима; файл "
       "добавлен в обеих ветках с разным содержимым\n"},
      {"different, eligible", "catalog.xml", Catalog("11", "20"), Catalog("10", "21"), 1,
       "[tarnel] \"catalog.xml\": конфликт; local не изменён — нет пригодной remote-метки для определения "
       "поставщика; файл из защищённого списка; файл добавлен в обеих ветках с разным содержимым\n"},
  };
  // The catalog.xml case is eligible for a whole-file choice, and with no remote label given it
  // falls back to the merge, so its message carries that reason.
  BuildHistory();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first side is the base, and the empty string stands for the empty file git passes.
    const Outcome o = Driver(Concat(Sides("", c.local, c.remote), {"--path", c.path}));
    EXPECT_EQ(o.code, c.code);
    // Comparing the complete stderr also proves that nothing else is printed, not even a parse
    // error about the empty base.
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(LocalResult(), c.local);
  }
}

// Each label fails the supplier check in its own way, yet the merge runs every time, and the end
// line must name the particular failure.
TEST_F(GitDriverMergeTest, DecisionsThatFallBackToTheMergeKeepTheirReason) {
  // The labels are looked up in this history, so it has to exist before the driver runs:
  // "feature", for one, is reported as refs/heads/feature.
  BuildHistory();
  const std::string suffix = "; файл из защищённого списка";
  const struct {
    std::string label, reason;
  } cases[] = {
      {s1_, "remote-коммит вне основных цепочек поставщика" + suffix},
      {"feature", "remote-ветка \"refs/heads/feature\" не является поставщиком" + suffix},
      {"origin/main", "remote-ветка \"refs/remotes/origin/main\" не является поставщиком" + suffix},
      {"Temporary merge branch 2", "нет пригодной remote-метки для определения поставщика" + suffix},
      {"", "нет пригодной remote-метки для определения поставщика" + suffix},
      {"no-such-revision", "remote-ревизия не разрешается в коммит" + suffix},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Outcome o = Driver(Concat(Sides(Catalog("10", "20"), Catalog("10", "25"), Catalog("11", "20")),
                                    {"--path", "catalog.xml", "--remote-label", c.label}));
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.err, "[tarnel] \"catalog.xml\": XML-слияние выполнено — " + c.reason + "\n");
    // Local changed the second price to 25 and remote the first to 11. Only a real merge gives 11
    // and 25; either file taken whole would lose one change.
    EXPECT_EQ(LocalResult(), Catalog("11", "25"));
  }
}

TEST_F(GitDriverMergeTest, VerboseMergeLineComesBeforeTheEndLine) {
  const Outcome o = Driver(Concat(Sides(Catalog("10", "20"), Catalog("10", "25"), Catalog("11", "20")),
                                  {"--path", "products.xml", "--verbose"}),
                           tmp_.path());
  EXPECT_EQ(o.code, 0) << o.err;
  const auto lines = Lines(o.err);
  const std::string p = "[tarnel] \"products.xml\": ";
  // An assertion rather than an expectation, because the lines below index up to 5.
  ASSERT_EQ(lines.size(), 6u) << o.err;
  EXPECT_TRUE(lines[0].starts_with(p + "Политика: "));
  EXPECT_EQ(lines[1], p + "remote-метка: \"\"");
  // The policy gives no ground for choosing a whole file here, so git is not consulted and the
  // merge starts directly.
  EXPECT_EQ(lines[2], p + "Проверка Git не требуется: нет основания выбирать файл целиком");
  EXPECT_EQ(lines[3], p + "Запуск трёхстороннего XML-слияния по правилам");
  EXPECT_EQ(lines[4], p + "XML-слияние выполнено — политика выбора файла целиком неприменима");
  // Only the start is compared, since the elapsed time differs from run to run.
  EXPECT_TRUE(lines[5].starts_with(p + "код=0; время=")) << lines[5];
}

TEST_F(GitDriverMergeTest, AttributeChangesOutsideACombinationAreMerged) {
  const std::string base = "<app version=\"1.0\" build=\"7\" name=\"a\"/>\n";
  // Base and local are the same text, so the version change from 1.0 to 1.1 comes from remote
  // alone and is taken without conflict.
  const Outcome o = Driver(Concat(Sides(base, base, "<app version=\"1.1\" build=\"7\" name=\"a\"/>\n"),
                                  {"--path", "app.xml", "--remote-label", "main"}),
                           tmp_.path());
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.err, "[tarnel] \"app.xml\": XML-слияние выполнено — политика выбора файла целиком неприменима\n");
  EXPECT_EQ(LocalResult(), "<app version=\"1.1\" build=\"7\" name=\"a\"/>\n");
}

TEST_F(GitDriverMergeTest, WhatGitPassesAsTheOtherSidesLabel) {
  // Before 2.44 git leaves %Y unexpanded in a merge driver's command: the
  // driver sees no revision, so an eligible file is merged, not taken whole.
  BuildHistory();
  // The verbose driver prints the label it received, which is how the test sees whether git
  // expanded %Y.
  MustGit({"config", "merge.tarnel.driver", DriverCommand(" --verbose")});
  const std::string version = MustGit({"version"});
  int major = 0, minor = 0;
  ASSERT_EQ(std::sscanf(version.c_str(), "git version %d.%d", &major, &minor), 2) << version;
  // Version 2.43 gives false and 2.44 true; any later major version passes whatever its minor
  // number.
  const bool expands_label = major > 2 || (major == 2 && minor >= 44);

  const Outcome merge = Git({"merge", "--no-edit", "main"});
  EXPECT_EQ(merge.code, 0) << merge.err;
  const auto lines = Lines(merge.err);
  const std::string p = "[tarnel] \"catalog.xml\": ";
  if (expands_label) {
    // With a git that expands the label only the absence of the literal %Y is checked, not which
    // result the policy then chooses.
    EXPECT_FALSE(HasLine(lines, p + "remote-метка: \"%Y\"")) << merge.err;
  } else {
    // The literal %Y resolves to no commit, so the driver gives that reason and merges, and the
    // file ends up with both sides' prices.
    EXPECT_TRUE(HasLine(lines, p + "remote-метка: \"%Y\"")) << merge.err;
    EXPECT_TRUE(HasLine(lines, p + "XML-слияние выполнено — remote-ревизия не разрешается в коммит; файл из "
                                   "защищённого списка"))
        << merge.err;
    EXPECT_EQ(ReadText(repo_ + "/catalog.xml"), Catalog("11", "25"));
  }
}

}  // namespace
}  // namespace tarnel::e2e
