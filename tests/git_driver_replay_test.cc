// `tarnel git-driver` while git replays commits. In a rebase, cherry-pick or
// revert git's local side (%A) is the branch being built and the remote side
// (%B) the commit being replayed, so a policy that keeps local or takes a
// side whole would drop the replayed change without a conflict: the driver
// merges structurally instead and says why.
#include "git_driver_support.h"

namespace tarnel::e2e {
namespace {

using GitDriverReplayTest = GitRepoTest;

const std::string kInstead = "XML-слияние выполнено — идёт rebase/cherry-pick: XML-слияние вместо ";

TEST_F(GitDriverReplayTest, RebaseMergesAKeepLocalFile) {
  // Upstream changes one product, the rebased branch the other: keeping the
  // upstream's file would lose the branch's change.
  for (const std::string backend : {"--merge", "--apply"}) {
    SCOPED_TRACE(backend);
    TempDir tmp;
    repo_ = tmp / "repo";
    MustGit({"init", "-q", "-b", "main", repo_}, tmp.path());
    MustGit({"config", "merge.tarnel.driver", DriverCommand()});
    WriteText(repo_ + "/.gitattributes", "*.xml merge=tarnel\n");
    Diverge({{"local-settings.xml", Catalog("10", "20")}}, {{"local-settings.xml", Catalog("11", "20")}},
            {{"local-settings.xml", Catalog("10", "21")}}, "main");
    MustGit({"checkout", "-q", "feature"});

    const Outcome rebase = Git({"rebase", backend, "main"});
    EXPECT_EQ(rebase.code, 0) << rebase.err;
    EXPECT_NE(rebase.err.find("[tarnel] \"local-settings.xml\": " + kInstead +
                              "\"оставлен local\" (файл из списка keep-local-files)\n"),
              std::string::npos)
        << rebase.err;
    EXPECT_EQ(ReadText(repo_ + "/local-settings.xml"), Catalog("11", "21"));
    EXPECT_EQ(MustGit({"rev-list", "--count", "main..feature"}), "1");
  }
}

TEST_F(GitDriverReplayTest, CherryPickAndRevertOnTheSupplierMergeTheEligibleFile) {
  // On the supplier branch an eligible file keeps local in a merge; picking
  // or reverting commits there must still bring their change.
  const std::string suffix = " (поставщик local, ветка \"main\"; файл из защищённого списка)\n";
  const std::string picked = "[tarnel] \"catalog.xml\": " + kInstead + "\"оставлен local\"" + suffix;

  Diverge({{"catalog.xml", Catalog("10", "20")}}, {{"catalog.xml", Catalog("11", "20")}},
          {{"catalog.xml", Catalog("10", "21")}}, "main");
  MustGit({"checkout", "-q", "feature"});
  Commit({{"notes.txt", "feature\n"}}, "notes");
  MustGit({"checkout", "-q", "main"});
  const std::string ours = MustGit({"rev-parse", "HEAD"});

  const Outcome pick = Git({"cherry-pick", "feature~1", "feature"});
  EXPECT_EQ(pick.code, 0) << pick.err;
  EXPECT_NE(pick.err.find(picked), std::string::npos) << pick.err;
  EXPECT_EQ(ReadText(repo_ + "/catalog.xml"), Catalog("11", "21"));

  // Reverting main's own change of P1 (and a later commit) keeps the picked
  // change of P2.
  const std::string notes = Commit({{"notes.txt", "main\n"}}, "main notes");
  const Outcome revert = Git({"revert", "--no-edit", notes, ours});
  EXPECT_EQ(revert.code, 0) << revert.err;
  EXPECT_NE(revert.err.find(picked), std::string::npos) << revert.err;
  EXPECT_EQ(ReadText(repo_ + "/catalog.xml"), Catalog("10", "21"));
  EXPECT_EQ(MustGit({"status", "--porcelain", "--untracked-files=no"}), "");
}

TEST_F(GitDriverReplayTest, RebaseMergesInsteadOfTakingAPreferredPathWhole) {
  Diverge({{"out/generated/catalog.xml", Catalog("10", "20")}}, {{"out/generated/catalog.xml", Catalog("11", "20")}},
          {{"out/generated/catalog.xml", Catalog("10", "21")}}, "main");
  MustGit({"checkout", "-q", "feature"});
  const Outcome rebase = Git({"rebase", "main"});
  EXPECT_EQ(rebase.code, 0) << rebase.err;
  EXPECT_NE(rebase.err.find("[tarnel] \"out/generated/catalog.xml\": " + kInstead +
                            "\"выбрана remote\" (исключение пути \"/generated/\"; файл из защищённого списка)\n"),
            std::string::npos)
      << rebase.err;
  EXPECT_EQ(ReadText(repo_ + "/out/generated/catalog.xml"), Catalog("11", "21"));
}

TEST_F(GitDriverReplayTest, ARebaseStoppedOnAConflictLeavesTheUpstreamFile) {
  Diverge({{"local-settings.xml", Catalog("10", "20")}}, {{"local-settings.xml", Catalog("11", "20")}},
          {{"local-settings.xml", Catalog("12", "20")}}, "main");
  MustGit({"checkout", "-q", "feature"});
  const Outcome rebase = Git({"rebase", "main"});
  EXPECT_NE(rebase.code, 0) << rebase.err;
  EXPECT_NE(rebase.err.find("[tarnel] \"local-settings.xml\": конфликт; local не изменён — идёт rebase/cherry-pick: "
                            "XML-слияние вместо \"оставлен local\" (файл из списка keep-local-files)\n"),
            std::string::npos)
      << rebase.err;
  EXPECT_EQ(ReadText(repo_ + "/local-settings.xml"), Catalog("11", "20"));
  EXPECT_EQ(MustGit({"status", "--porcelain", "--untracked-files=no"}), "UU local-settings.xml");
}

}  // namespace
}  // namespace tarnel::e2e
