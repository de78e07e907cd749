// `tarnel git-driver` against real git repositories: the command line, the
// log it writes, and the decisions that settle a file without the structural
// merge (keep local, take remote), both when git itself calls the driver
// during `git merge` and when the driver is called with a remote label.
#include <regex>

#include "git_driver_support.h"

namespace tarnel::e2e {
namespace {

// Runs the driver on three small XML texts, base, local and remote, and reads the outcome from the
// exit code, the stderr lines and the local file, which is also where the result lands. Tests
// about supplier branches first build a history in the fixture's repository and then vary the
// label or HEAD. The last two tests let `git merge` call the driver and check the work tree it
// leaves. Log lines are compared literally, so a reworded message must be changed here as well;
// the constant below is the step line that marks a file as passed on to the structural merge.
const std::string kMergeLine = "Запуск трёхстороннего XML-слияния по правилам";

using GitDriverTest = GitRepoTest;

// Every row must be refused with code 2 before local is written. A stray argument after the flags
// gets the same message as a missing --path, even though --path was given.
TEST_F(GitDriverTest, CommandLineErrorsEndWithoutSummary) {
  // Written once and shared by all the rows, so the single LocalResult() check after the loop
  // covers every run: local must still hold <b/>, the second of the three texts.
  const auto sides = Sides("<a/>", "<b/>", "<c/>");
  const struct {
    std::string name;
    std::vector<std::string> args;
    std::string err_start;
  } cases[] = {
      {"no path", sides, "git-driver requires --path (Git %P)\n"},
      {"empty path", Concat(sides, {"--path", ""}), "git-driver requires --path (Git %P)\n"},
      {"argument after the flags", Concat(sides, {"--path", "a.xml", "extra"}),
       "git-driver requires --path (Git %P)\n"},
      {"unknown flag", Concat(sides, {"--path", "a.xml", "--output", "x"}), "flag provided but not defined: -output\n"},
      {"fallback other than lines", Concat(sides, {"--path", "a.xml", "--fallback", "xml"}),
       "--fallback accepts only \"lines\", not \"xml\"\n"},
      {"fallback without a value", Concat(sides, {"--path", "a.xml", "--fallback"}),
       "flag needs an argument: -fallback\n"},
  };
  for (const auto& c : cases) {
    const Outcome o = Driver(c.args, tmp_.path());
    EXPECT_EQ(o.code, 2) << c.name;
    EXPECT_TRUE(o.err.starts_with(c.err_start)) << c.name << ": " << o.err;
    EXPECT_EQ(o.err.find("[tarnel]"), std::string::npos) << c.name;
    // Messages that begin with "flag " may be followed by more text, so only their start is
    // compared. For the others stderr must be the message and nothing else; the "--fallback
    // accepts only" row belongs here because it begins with dashes.
    if (!c.err_start.starts_with("flag ")) {
      EXPECT_EQ(o.err, c.err_start) << c.name;
    }
  }
  EXPECT_EQ(LocalResult(), "<b/>");
}

// The two rows keep local for different reasons. In the first the sides differ and the file name
// alone decides; in the second the name is not on the list, but local and remote are equal,
// although both differ from the base <o/>.
TEST_F(GitDriverTest, OneSummaryLineWithoutVerbose) {
  // No git is needed for these, so they work outside any repository.
  const struct {
    std::string path, local, remote, err;
  } cases[] = {
      {"conf/local-settings.xml", "<a/>", "<b/>",
       "[tarnel] \"conf/local-settings.xml\": оставлен local — файл из списка keep-local-files\n"},
      {"data/other.xml", "<same/>", "<same/>",
       "[tarnel] \"data/other.xml\": оставлен local — local и remote совпадают\n"},
  };
  for (const auto& c : cases) {
    const Outcome o = Driver(Concat(Sides("<o/>", c.local, c.remote), {"--path", c.path}), tmp_.path());
    EXPECT_EQ(o.code, 0) << c.path;
    // Comparing the whole of stderr, not searching in it, is what proves that a run without
    // --verbose logs exactly one line.
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(LocalResult(), c.local);
  }
}

// --path and --result set one value, and so do --remote-label and -r; whichever comes later on the
// command line is used. Both winning paths end in local-settings.xml, a name the policy keeps
// local, so the runs need no repository.
TEST_F(GitDriverTest, AliasesShareValuesAndLastOneWins) {
  const Outcome o = Driver(
      Concat(Sides("<o/>", "<a/>", "<b/>"), {"--path", "first.xml", "--result", "x/local-settings.xml", "-b", "BASE",
                                             "-l", "LOCAL", "--remote-label", "one", "-r", "two", "--verbose"}),
      tmp_.path());
  EXPECT_EQ(o.code, 0) << o.err;
  const auto lines = Lines(o.err);
  // ASSERT, not EXPECT: the lines are read by index below, and a shorter log would be read past
  // its end.
  ASSERT_EQ(lines.size(), 5u) << o.err;
  EXPECT_EQ(lines[1], "[tarnel] \"x/local-settings.xml\": remote-метка: \"two\"");
  EXPECT_EQ(lines[3], "[tarnel] \"x/local-settings.xml\": оставлен local — файл из списка keep-local-files");

  // And the other way round: --path after --result, --remote-label after -r.
  const Outcome back = Driver(
      Concat(Sides("<o/>", "<a/>", "<b/>"), {"--result", "x/local-settings.xml", "--path", "y/local-settings.xml", "-r",
                                             "two", "--remote-label", "one", "--verbose"}),
      tmp_.path());
  // With the order reversed the other spelling wins, "one" over "two" and y/ over x/, so no
  // spelling outranks its alias.
  EXPECT_EQ(Lines(back.err)[1], "[tarnel] \"y/local-settings.xml\": remote-метка: \"one\"");
}

// Checks the complete verbose log in its fixed order: the settings in use, why the file may be
// taken whole, what git says about HEAD and the label, the decision, and last the exit code with
// the time.
TEST_F(GitDriverTest, VerboseLinesInOrder) {
  BuildHistory();
  const Outcome o = Driver(Concat(Sides(Catalog("10", "20"), Catalog("10", "25"), Catalog("11", "20")),
                                  {"--path", "catalog.xml", "--remote-label", "main", "--verbose"}));
  ASSERT_EQ(o.code, 0) << o.err;
  const std::string p = "[tarnel] \"catalog.xml\": ";
  // The commit hash is asked of git at run time, because it belongs to the history built above and
  // cannot be written down here. The other lines are fixed text around the fixture's paths.
  const std::vector<std::string> expected = {
      p + "Политика: \"" + policy_ + "\"; правила XML: \"" + rules_ + "\"",
      p + "remote-метка: \"main\"",
      p + "Основание политики: файл из защищённого списка",
      p + "Ветки поставщика в настройках: [\"release\" \"main\"]",
      p + "Текущая ветка: \"work\"",
      p + "remote-коммит: " + MustGit({"rev-parse", "main"}),
      p + "remote-ссылка: \"refs/heads/main\"",
      p + "Поставщик remote: ссылка \"refs/heads/main\" входит в список; проверка истории не нужна",
      p + "выбрана remote — поставщик remote, ветка \"refs/heads/main\"; файл из защищённого списка",
  };
  auto lines = Lines(o.err);
  // Nine expected lines plus the time line make ten. The count is asserted first so that back()
  // and pop_back() have a line to work on.
  ASSERT_EQ(lines.size(), expected.size() + 1) << o.err;
  // The time differs from run to run, so this line is taken off before the exact comparison and
  // matched by a pattern that accepts µs, ms or s.
  const std::string time_line = lines.back();
  lines.pop_back();
  EXPECT_EQ(lines, expected);
  EXPECT_TRUE(std::regex_match(time_line, std::regex(R"(\[tarnel\] "catalog\.xml": код=0; время=[0-9.]+(µs|ms|s))")))
      << time_line;
  // Remote is taken whole. Local had changed the second value from 20 to 25 and remote the first
  // from 10 to 11; the result is 11 and 20, so local's 25 is dropped, where a structural merge
  // would combine the two changes.
  EXPECT_EQ(LocalResult(), Catalog("11", "20"));
}

// Walks through the forms a remote label can take. A listed branch, with or without a path after a
// colon, settles the file by name. A commit or a tag is looked up in the first-parent chains of
// the supplier branches. A branch off the list, a remote-tracking ref such as origin/main, an
// unknown name or an empty label leaves the file to the structural merge.
TEST_F(GitDriverTest, SupplierSelectionByRemoteLabel) {
  BuildHistory();
  const std::string suffix = "; файл из защищённого списка";
  const struct {
    std::string label;
    std::string result;  // the end line's text, or empty when the structural merge runs
    std::string step;    // a step that must appear
  } cases[] = {
      {"main", "выбрана remote — поставщик remote, ветка \"refs/heads/main\"" + suffix,
       "remote-ссылка: \"refs/heads/main\""},
      {"main:catalog.xml", "выбрана remote — поставщик remote, ветка \"refs/heads/main\"" + suffix,
       "remote-метка: \"main:catalog.xml\""},
      {c1_, "выбрана remote — коммит поставщика в основной цепочке \"refs/heads/main\"" + suffix,
       "Проверка цепочек первых родителей: [\"refs/heads/main\"]"},
      {"v1", "выбрана remote — коммит поставщика в основной цепочке \"refs/heads/main\"" + suffix,
       "remote-ссылка: \"refs/tags/v1\""},
      {s1_, "", "Коммит не найден в цепочках первых родителей"},
      {"feature", "", "Явно указана ветка вне списка поставщиков; общая история не меняет её роль"},
      {"origin/main", "", "remote-ссылка: \"refs/remotes/origin/main\""},
      {"Temporary merge branch 2", "", "Текущая ветка: \"work\""},
      {"no-such-revision", "", "Текущая ветка: \"work\""},
      {"", "", "remote-метка: \"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Differs from local in both values, so finding exactly this text in the local file afterwards
    // shows that remote was taken whole and not combined with local's 25.
    const std::string remote = Catalog("11", "20");
    const Outcome o = Driver(Concat(Sides(Catalog("10", "20"), Catalog("10", "25"), remote),
                                    {"--path", "catalog.xml", "--remote-label", c.label, "--verbose"}));
    const auto lines = Lines(o.err);
    EXPECT_TRUE(HasLine(lines, "[tarnel] \"catalog.xml\": " + c.step)) << o.err;
    // Supplier rows must name the reason and leave remote's text. For rows with an empty result,
    // the step line of the structural merge is the evidence that neither side was taken whole.
    if (!c.result.empty()) {
      EXPECT_EQ(o.code, 0) << o.err;
      EXPECT_TRUE(HasLine(lines, "[tarnel] \"catalog.xml\": " + c.result)) << o.err;
      EXPECT_EQ(LocalResult(), remote);
    } else {
      EXPECT_TRUE(HasLine(lines, "[tarnel] \"catalog.xml\": " + kMergeLine)) << o.err;
    }
  }
}

// Uses a commit as the label while two listed branches exist. The decision is the same with and
// without --verbose, but the short summary speaks of the supplier's branches in general, and only
// the verbose one names the branch where the commit was found.
TEST_F(GitDriverTest, SeveralSupplierBranchesAreNamedOnlyWhenVerbose) {
  BuildHistory();
  // The policy lists release as well as main, but only now does the branch exist. The new commit
  // lies on release alone, so a match in the chain of main cannot settle the file.
  MustGit({"checkout", "-q", "-b", "release", c0_});
  const std::string r1 = Commit({{"notes.txt", "release\n"}}, "release fix");
  // Needed before the driver runs: with release still checked out, HEAD would be on a supplier
  // branch and local would be kept before the label was looked at.
  MustGit({"checkout", "-q", "work"});
  const auto run = [&](bool verbose) {
    // The three files are written anew on each call, so the second run does not start from the
    // local file that the first one replaced.
    std::vector<std::string> args = Concat(Sides(Catalog("10", "20"), Catalog("10", "25"), Catalog("11", "20")),
                                           {"--path", "catalog.xml", "--remote-label", r1});
    if (verbose) args.push_back("--verbose");
    return Driver(args);
  };
  const std::string p = "[tarnel] \"catalog.xml\": ";
  Outcome o = run(false);
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.err, p + "выбрана remote — коммит поставщика в основной цепочке веток поставщика; файл из защищённого "
                       "списка\n");
  o = run(true);
  EXPECT_EQ(o.code, 0) << o.err;
  const auto lines = Lines(o.err);
  // The order inside the brackets matters to this check: main comes before release here, although
  // the policy's own list, as logged elsewhere, has release first.
  EXPECT_TRUE(HasLine(lines, p + "Проверка цепочек первых родителей: [\"refs/heads/main\" \"refs/heads/release\"]"))
      << o.err;
  EXPECT_TRUE(HasLine(lines, p + "Коммит найден в основной цепочке \"refs/heads/release\"; поставщик remote")) << o.err;
  EXPECT_TRUE(HasLine(lines, p + "выбрана remote — коммит поставщика в основной цепочке \"refs/heads/release\"; файл "
                                 "из защищённого списка"))
      << o.err;
}

// HEAD is examined before the label. If it is on a supplier branch, local is the supplier's side
// and is kept; if it is on no branch at all, the decision passes to the label.
TEST_F(GitDriverTest, HeadDecidesBeforeTheLabel) {
  BuildHistory();
  // On the supplier branch itself local is kept, whatever the label.
  MustGit({"checkout", "-q", "main"});
  // The sides are the other way round from the tests above: the supplier's change, 10 to 11, is
  // now local, and the 25 comes from remote and is to be dropped.
  Outcome o = Driver(Concat(Sides(Catalog("10", "20"), Catalog("11", "20"), Catalog("10", "25")),
                            {"--path", "catalog.xml", "--remote-label", "work"}));
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.err,
            "[tarnel] \"catalog.xml\": оставлен local — поставщик local, ветка \"main\"; файл из защищённого списка\n");
  EXPECT_EQ(LocalResult(), Catalog("11", "20"));

  // A detached HEAD is only a step: the label still decides.
  MustGit({"checkout", "-q", "--detach", "work"});
  o = Driver(Concat(Sides(Catalog("10", "20"), Catalog("10", "25"), Catalog("11", "20")),
                    {"--path", "catalog.xml", "--remote-label", "main", "--verbose"}));
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_TRUE(HasLine(Lines(o.err), "[tarnel] \"catalog.xml\": HEAD не указывает на ветку (detached HEAD)")) << o.err;
  EXPECT_EQ(LocalResult(), Catalog("11", "20"));
}

// conf/app.xml is not on the protected list; it can be taken whole only when its changes are
// limited to a permitted combination of attributes, here version together with build. That alone
// is not enough: the label must also lead to a supplier, which "main" does in every row, so the
// rows differ only in the text of remote.
TEST_F(GitDriverTest, EligibleByAttributeChanges) {
  BuildHistory();
  // Serves as both base and local, so every difference is remote's. It starts at version 1.0 and
  // build 7: going to 1.1 and 8 qualifies, while 1.1 with build still at 7 does not.
  const std::string local = "<?xml version=\"1.0\"?>\n<app version=\"1.0\" build=\"7\">\n  <x n=\"1\">t</x>\n</app>\n";
  const struct {
    std::string name, remote;
    // The row with other quotes changes both values correctly and is still refused: the same
    // values written with a different quote character count as a further change to the text.
    bool eligible;
  } cases[] = {
      {"the whole combination",
       "<?xml version=\"1.0\"?>\n<app version=\"1.1\" build=\"8\">\n  <x n=\"1\">t</x>\n</app>\n", true},
      {"part of the combination",
       "<?xml version=\"1.0\"?>\n<app version=\"1.1\" build=\"7\">\n  <x n=\"1\">t</x>\n</app>\n", false},
      {"another attribute too",
       "<?xml version=\"1.0\"?>\n<app version=\"1.1\" build=\"8\">\n  <x n=\"2\">t</x>\n</app>\n", false},
      {"a text change too", "<?xml version=\"1.0\"?>\n<app version=\"1.1\" build=\"8\">\n  <x n=\"1\">u</x>\n</app>\n",
       false},
      {"other quotes", "<?xml version=\"1.0\"?>\n<app version='1.1' build='8'>\n  <x n=\"1\">t</x>\n</app>\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Driver(
        Concat(Sides(local, local, c.remote), {"--path", "conf/app.xml", "--remote-label", "main", "--verbose"}));
    const auto lines = Lines(o.err);
    if (c.eligible) {
      EXPECT_EQ(o.code, 0) << o.err;
      EXPECT_TRUE(HasLine(lines,
                          "[tarnel] \"conf/app.xml\": выбрана remote — поставщик remote, ветка \"refs/heads/main\"; "
                          "только допустимые изменения атрибутов: version + build"))
          << o.err;
      EXPECT_EQ(LocalResult(), c.remote);
    } else {
      // The attribute check comes before any question to git. A file that fails it goes straight
      // to the structural merge, and the supplier label plays no part.
      EXPECT_TRUE(HasLine(lines,
                          "[tarnel] \"conf/app.xml\": Проверка Git не требуется: нет основания выбирать файл "
                          "целиком"))
          << o.err;
      EXPECT_TRUE(HasLine(lines, "[tarnel] \"conf/app.xml\": " + kMergeLine)) << o.err;
    }
  }
}

// A failed git call must not fall back to a merge or to a guess about the supplier; the run ends
// with code 2.
TEST_F(GitDriverTest, GitFailureIsAnError) {
  // Outside a repository the current branch cannot be read: an eligible file
  // that needs history ends with an error and leaves local alone.
  const Outcome o =
      Driver(Concat(Sides("<o/>", "<a/>", "<b/>"), {"--path", "catalog.xml", "--remote-label", "main"}), tmp_.path());
  EXPECT_EQ(o.code, 2);
  const auto lines = Lines(o.err);
  // One line gives the reason and one marks the file as failed. The reason carries git's own
  // message and ends with its exit status, 128, so both ends are checked and the middle is left
  // free.
  ASSERT_EQ(lines.size(), 2u) << o.err;
  EXPECT_TRUE(lines[0].starts_with("cannot determine current Git branch: fatal: not a git repository")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("(exit status 128)")) << lines[0];
  EXPECT_EQ(lines[1], "[tarnel] \"catalog.xml\": ошибка");
  EXPECT_EQ(LocalResult(), "<a/>");
}

// The path used here would be kept local with code 0 under the fixture's policy. Ending with code
// 2 instead shows that the policy is checked before any rule is applied to the file.
TEST_F(GitDriverTest, PolicyProblemsAreErrors) {
  const std::string dtd = tmp_ / "dtd-policy.xml";
  // A bare DOCTYPE without any declarations is already enough for the policy to be refused.
  WriteText(dtd, "<!DOCTYPE merge-policy><merge-policy version=\"1\"/>");
  const struct {
    std::string name;
    // These flags are added after the usual ones, so a repeated flag takes the row's value. The
    // --base row spells the policy's path with /./ and /sub/../ and must still be recognised as
    // the same file, so a plain comparison of the strings would not do.
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {"policy with a DTD", {"--policy", dtd}, "merge policy: DTD and XML directives are not supported"},
      {"policy is the rules file", {"--rules", policy_}, "policy path must differ from XML and rules"},
      {"policy is the base file",
       {"--base", tmp_.path() + "/./sub/../policy.xml"},
       "policy path must differ from XML and rules"},
      {"missing policy",
       {"--policy", tmp_ / "absent.xml"},
       "open " + (tmp_ / "absent.xml") + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o =
        Driver(Concat(Concat(Sides("<o/>", "<a/>", "<b/>"), {"--path", "a/local-settings.xml"}), c.args), tmp_.path());
    EXPECT_EQ(o.code, 2);
    EXPECT_EQ(o.err, c.message + "\n[tarnel] \"a/local-settings.xml\": ошибка\n");
    EXPECT_EQ(LocalResult(), "<a/>");
  }
}

// Without --policy the program looks for merge-policy.xml in the folder of its own executable, not
// in the working directory, which here is the parent folder.
TEST_F(GitDriverTest, DefaultPolicyBesideTheExecutable) {
  // A copy of the program in a folder of its own, with its policy beside it.
  const std::string bin = tmp_ / "bin";
  std::system(("mkdir -p '" + bin + "' && cp '" + Program("tarnel") + "' '" + bin + "/tarnel'").c_str());
  WriteText(bin + "/merge-policy.xml", kPolicy);
  const Outcome o = RunProgram(bin + "/tarnel",
                               Concat({"git-driver", "--rules", rules_, "--verbose", "--path", "local-settings.xml"},
                                      Sides("<o/>", "<a/>", "<b/>")),
                               tmp_.path());
  EXPECT_EQ(o.code, 0) << o.err;
  const auto lines = Lines(o.err);
  ASSERT_FALSE(lines.empty());
  // The first verbose line names the policy in use, and it must be the one in bin. Code 0 outside
  // a repository fits this too: the name is on that policy's keep-local list, so git is not asked.
  EXPECT_EQ(lines[0], "[tarnel] \"local-settings.xml\": Политика: \"" + bin + "/merge-policy.xml\"; правила XML: \"" +
                          rules_ + "\"");
}

// A missing default policy is allowed and leaves every file to the structural merge, whereas a
// policy named with --policy has to exist.
TEST_F(GitDriverTest, WithoutAnyPolicyEveryFileIsMerged) {
  // A copy of the program in a folder of its own, with no policy beside it.
  const std::string bin = tmp_ / "bin";
  std::system(("mkdir -p '" + bin + "' && cp '" + Program("tarnel") + "' '" + bin + "/tarnel'").c_str());
  // Even a file the policy would keep local is merged: there is no policy.
  const Outcome o = RunProgram(bin + "/tarnel",
                               Concat({"git-driver", "--rules", rules_, "--verbose", "--path", "local-settings.xml"},
                                      Sides(Catalog("10", "20"), Catalog("11", "20"), Catalog("10", "21"))),
                               tmp_.path());
  EXPECT_EQ(o.code, 0) << o.err;
  const auto lines = Lines(o.err);
  ASSERT_EQ(lines.size(), 4u) << o.err;
  const std::string p = "[tarnel] \"local-settings.xml\": ";
  EXPECT_EQ(lines[0], p + "Политика: нет; правила XML: \"" + rules_ + "\"");
  EXPECT_EQ(lines[1], p + kMergeLine);
  EXPECT_EQ(lines[2], p + "XML-слияние выполнено — без политики");
  // Both changes survive: local took the first value from 10 to 11, remote the second from 20 to
  // 21, and the merge gives 11 and 21.
  EXPECT_EQ(LocalResult(), Catalog("11", "21"));

  // A policy named on the driver line must still exist.
  const Outcome named = RunProgram(
      bin + "/tarnel",
      Concat({"git-driver", "--rules", rules_, "--policy", bin + "/merge-policy.xml", "--path", "catalog.xml"},
             Sides(Catalog("10", "20"), Catalog("11", "20"), Catalog("10", "21"))),
      tmp_.path());
  EXPECT_EQ(named.code, 2);
  EXPECT_EQ(named.err,
            "open " + bin + "/merge-policy.xml: No such file or directory\n[tarnel] \"catalog.xml\": ошибка\n");
  // Sides() wrote the inputs again for this run, so 11 and 20 is local's untouched text and not
  // the 11 and 21 left by the merge before.
  EXPECT_EQ(LocalResult(), Catalog("11", "20"));
}

// Git itself calls the driver during `git merge`.

TEST_F(GitDriverTest, MergeOnTheSupplierKeepsLocal) {
  // All three versions of the value differ, 10, 11 and 12. Git calls a merge driver only for a
  // file that both sides changed; with one side unchanged it would settle the file itself and the
  // driver would not run.
  Diverge({{"catalog.xml", Catalog("10", "20")}}, {{"catalog.xml", Catalog("11", "20")}},
          {{"catalog.xml", Catalog("12", "20")}}, "main");
  const Outcome merge = Git({"merge", "--no-edit", "feature"});
  EXPECT_EQ(merge.code, 0) << merge.err;
  // Searched for, not compared whole, because git can write lines of its own to the same stream.
  EXPECT_NE(merge.err.find("[tarnel] \"catalog.xml\": оставлен local — поставщик local, ветка \"main\"; "
                           "файл из защищённого списка\n"),
            std::string::npos)
      << merge.err;
  EXPECT_EQ(ReadText(repo_ + "/catalog.xml"), Catalog("11", "20"));
  EXPECT_EQ(MustGit({"status", "--porcelain"}), "");
  // One merge commit shows that git accepted the driver's code 0 as a resolved file and finished
  // the merge by itself.
  EXPECT_EQ(MustGit({"rev-list", "--count", "--merges", "HEAD"}), "1");
}

// One merge, two files, two opposite outcomes, with work checked out, which is not a supplier
// branch. The /generated/ path rule takes remote although feature is not a supplier either, so
// that rule does not depend on where the change came from.
TEST_F(GitDriverTest, MergeKeepsLocalFilesAndTakesPreferredRemotePaths) {
  // Each file is changed on both branches, so git has to call the driver for both of them.
  Diverge({{"local-settings.xml", "<s v=\"0\"/>\n"}, {"out/generated/catalog.xml", Catalog("10", "20")}},
          {{"local-settings.xml", "<s v=\"1\"/>\n"}, {"out/generated/catalog.xml", Catalog("11", "20")}},
          {{"local-settings.xml", "<s v=\"2\"/>\n"}, {"out/generated/catalog.xml", Catalog("12", "20")}}, "work");
  const Outcome merge = Git({"merge", "--no-edit", "feature"});
  EXPECT_EQ(merge.code, 0) << merge.err;
  EXPECT_NE(merge.err.find("[tarnel] \"local-settings.xml\": оставлен local — файл из списка keep-local-files\n"),
            std::string::npos)
      << merge.err;
  EXPECT_NE(merge.err.find("[tarnel] \"out/generated/catalog.xml\": выбрана remote — исключение пути "
                           "\"/generated/\"; файл из защищённого списка\n"),
            std::string::npos)
      << merge.err;
  EXPECT_EQ(ReadText(repo_ + "/local-settings.xml"), "<s v=\"1\"/>\n");
  EXPECT_EQ(ReadText(repo_ + "/out/generated/catalog.xml"), Catalog("12", "20"));
  EXPECT_EQ(MustGit({"status", "--porcelain"}), "");
}

}  // namespace
}  // namespace tarnel::e2e
