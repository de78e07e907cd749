// `tarnel git-driver --relaxed` and `--fallback lines` against the merge they
// hand these options to. These tests need the `merge` command's own
// --relaxed and --fallback flags: while `tarnel merge` still refuses them as
// unknown flags, every test here is skipped with a message saying so.
#include <regex>

#include "git_driver_support.h"

namespace tarnel::e2e {
namespace {

class GitDriverMergeOptionsTest : public GitRepoTest {
 protected:
  void SetUp() override {
    GitRepoTest::SetUp();
    const Outcome probe = RunProgram(Program("tarnel"), {"merge", "--relaxed", "--fallback", "lines"}, tmp_.path());
    if (probe.err.find("flag provided but not defined") != std::string::npos) {
      GTEST_SKIP() << "needs the merge command's --relaxed and --fallback flags";
    }
  }

  // The merge command itself on git's three files, writing to out.
  Outcome Merge(const std::vector<std::string>& options, const std::string& out) const {
    return RunProgram(Program("tarnel"),
                      Concat({"merge", "--base", tmp_ / "O.xml", "--local", tmp_ / "A.xml", "--remote", tmp_ / "B.xml",
                              "--rules", rules_, "--output", out},
                             options),
                      tmp_.path());
  }
};

// One text that both sides change in lines far apart: a conflict for the
// structure, clean for a line merge.
std::string Notes(const std::string& first, const std::string& last) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<catalog>\n  <notes>" + first + "\ntwo\nthree\nfour\nfive\n" +
         last + "</notes>\n</catalog>\n";
}

TEST_F(GitDriverMergeOptionsTest, FallbackLinesIsCountedInTheEndLine) {
  const Outcome strict =
      Driver(Concat(Sides(Notes("one", "six"), Notes("ONE", "six"), Notes("one", "SIX")), {"--path", "notes.xml"}),
             tmp_.path());
  EXPECT_EQ(strict.code, 1) << strict.err;
  EXPECT_EQ(LocalResult(), Notes("ONE", "six"));

  const Outcome lines = Driver(Concat(Sides(Notes("one", "six"), Notes("ONE", "six"), Notes("one", "SIX")),
                                      {"--path", "notes.xml", "--fallback", "lines"}),
                               tmp_.path());
  EXPECT_EQ(lines.code, 0) << lines.err;
  EXPECT_EQ(LocalResult(), Notes("ONE", "SIX"));
  // The merge's own reports reach git, and the end line counts them.
  int reported = 0;
  for (const std::string& line : Lines(lines.err)) reported += line.starts_with("merged by lines: ") ? 1 : 0;
  EXPECT_GE(reported, 1) << lines.err;
  EXPECT_TRUE(std::regex_search(
      lines.err,
      std::regex("\\[tarnel\\] \"notes\\.xml\": XML-слияние выполнено \\(по строкам: " + std::to_string(reported) +
                 " мест(а|о)?\\) — политика выбора файла целиком неприменима\n$")))
      << lines.err;
}

TEST_F(GitDriverMergeOptionsTest, RelaxedGivesWhatTheMergeGives) {
  // Comments between the products: the case the relaxed merge is for.
  const auto commented = [](const std::string& price1, const std::string& price2) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<catalog>\n  <products>\n    <!-- first -->\n"
           "    <product id=\"P1\"><price>" +
           price1 +
           "</price></product>\n    <!-- second -->\n"
           "    <product id=\"P2\"><price>" +
           price2 + "</price></product>\n  </products>\n</catalog>\n";
  };
  for (const bool relaxed : {false, true}) {
    SCOPED_TRACE(relaxed ? "relaxed" : "strict");
    const std::vector<std::string> options =
        relaxed ? std::vector<std::string>{"--relaxed"} : std::vector<std::string>{};
    const auto sides = Sides(commented("10", "20"), commented("11", "20"), commented("10", "21"));
    const Outcome merged = Merge(options, tmp_ / "merged.xml");
    const Outcome driven = Driver(Concat(Concat(sides, {"--path", "products.xml"}), options), tmp_.path());
    EXPECT_EQ(driven.code, merged.code) << driven.err << merged.err;
    // The driver writes git's local file only where the merge wrote its output.
    const std::string expected = merged.code == 0 ? ReadText(tmp_ / "merged.xml") : commented("11", "20");
    EXPECT_EQ(LocalResult(), expected);
  }
}

TEST_F(GitDriverMergeOptionsTest, BothOptionsFromGitsDriverLine) {
  MustGit({"config", "merge.tarnel.driver", DriverCommand(" --relaxed --fallback lines")});
  Diverge({{"notes.xml", Notes("one", "six")}}, {{"notes.xml", Notes("ONE", "six")}},
          {{"notes.xml", Notes("one", "SIX")}}, "work");
  const Outcome merge = Git({"merge", "--no-edit", "feature"});
  EXPECT_EQ(merge.code, 0) << merge.err;
  EXPECT_TRUE(std::regex_search(merge.err, std::regex("\\[tarnel\\] \"notes\\.xml\": XML-слияние выполнено "
                                                      "\\(по строкам: [0-9]+ мест(а|о)?\\)")))
      << merge.err;
  EXPECT_EQ(ReadText(repo_ + "/notes.xml"), Notes("ONE", "SIX"));
}

}  // namespace
}  // namespace tarnel::e2e
