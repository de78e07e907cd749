/*
 * Runs selectWithGitReport against a ScriptedGit, so no repository is needed. A test puts answers
 * in the script, passes runner() to the selection and then checks the decision, the reason, the
 * steps or the recorded calls. A call without an answer is a failure, which makes an empty script
 * proof that git was not asked. One table covers the outcomes and their call counts; the other
 * tests look at the steps and at the naming of the supplier branch.
 */
#include "gitdriver/select.h"

#include <map>

#include <gtest/gtest.h>

namespace tarnel::gitdriver {
namespace {

// A git that answers from a script keyed by the joined arguments and records
// every call; an unscripted call fails the test.
struct ScriptedGit {
  // Keys are the arguments joined with single spaces, so they must match in order and spelling.
  std::map<std::string, Result<GitRun>> answers;
  std::vector<std::string> calls;

  // The returned function holds a pointer to this object, which must outlive it and stay where it
  // is.
  GitRunner runner() {
    return [this](const std::vector<std::string>& args) -> Result<GitRun> {
      std::string key;
      for (const std::string& a : args) key += (key.empty() ? "" : " ") + a;
      calls.push_back(key);
      const auto it = answers.find(key);
      if (it == answers.end()) {
        // ADD_FAILURE marks the test as failed but lets it run on, so a result must still be
        // returned; the failing exit code sends the selection down an ordinary error path.
        ADD_FAILURE() << "unexpected git call: " << key;
        return GitRun{128, "", "unscripted"};
      }
      return it->second;
    };
  }
};

// The stream that should stay unread says "ignored": if the selection took standard error on
// success, the word would turn up in a compared reason or step.
Result<GitRun> ok(std::string out) { return GitRun{0, std::move(out), "ignored"}; }
Result<GitRun> failed(int code, std::string err) { return GitRun{code, "ignored", std::move(err)}; }
// No GitRun at all, unlike failed(): git did not start, so there is neither an exit code nor
// output.
Result<GitRun> unstartable() { return Fail("start git: No such file or directory"); }

constexpr char kCommit[] = "0123456789abcdef0123456789abcdef01234567";
const std::string kHead = "symbolic-ref --quiet --short HEAD";
const std::string kVerify = "rev-parse --verify --end-of-options ";
const std::string kFullName = "rev-parse --symbolic-full-name --verify --end-of-options ";
// Follows the order in which the policy yields its branches, release before main, although main is
// set in a field of its own.
const std::string kList = "for-each-ref --format=%(refname) refs/heads/release refs/heads/main";
// Follows the order of the for-each-ref answer, not the policy's; a script that lists main first
// needs a key of its own.
const std::string kLines =
    std::string("rev-list --first-parent refs/heads/release refs/heads/main --not ") + kCommit + "^@ --";

// local-settings.xml is in both lists so that a case can show which one wins. Changes is not
// filled, so eligibility comes from the file name.
Policy testPolicy() {
  Policy p;
  p.Version = 1;
  p.Supplier.Branch = "main";
  p.Supplier.Branches = {"release"};
  p.Files = {"catalog.xml", "local-settings.xml"};
  p.KeepLocalFiles = {"local-settings.xml"};
  p.RemotePaths = {"/generated/"};
  return p;
}

// A label naming a commit (not a branch) that resolves, so the history check
// runs; the caller adds the history answers.
void commitLabel(ScriptedGit& git) {
  // Exit code 1 means a detached HEAD, which rules out a match with the current branch.
  git.answers[kHead] = failed(1, "");
  git.answers[kVerify + "v1.0^{commit}"] = ok(std::string(kCommit) + "\n");
  // A tag is outside refs/heads/ and refs/remotes/, so the name does not settle the matter and the
  // history is read.
  git.answers[kFullName + "v1.0"] = ok("refs/tags/v1.0");
}

// The defaults describe an eligible file with different sides and a plain branch label, expected
// to be merged without a git call; a case states what departs from that.
struct Case {
  std::string name;
  std::string path = "data/catalog.xml";
  std::string label = "feature";
  std::string local = "<a/>";
  std::string remote = "<b/>";
  bool detailed = false;
  std::function<void(ScriptedGit&)> script = [](ScriptedGit&) {};
  Decision decision = Decision::RunMerge;
  std::string reason;
  std::string error;  // when set, the expected error instead of a decision
  // Exact number of git calls; it shows where the selection stopped, from 1 for HEAD up to 5 for
  // the combined rev-list.
  size_t calls = 0;
};

const std::string kSuffix = "; файл из защищённого списка";

// Ordered like the checks themselves, so the expected call count climbs from 0 to 5 down the
// table.
std::vector<Case> cases() {
  return {
      {.name = "keep-local wins over eligible, no git",
       .path = "conf\\local-settings.xml",
       .decision = Decision::KeepLocal,
       .reason = "файл из списка keep-local-files"},
      {.name = "identical sides, no git",
       .local = "<x/>",
       .remote = "<x/>",
       .decision = Decision::KeepLocal,
       .reason = "local и remote совпадают"},
      {.name = "not eligible, no git", .path = "other.xml", .reason = "политика выбора файла целиком неприменима"},
      {.name = "HEAD on a supplier keeps local",
       .script = [](ScriptedGit& g) { g.answers[kHead] = ok("  main\n"); },
       .decision = Decision::KeepLocal,
       .reason = "поставщик local, ветка \"main\"" + kSuffix,
       .calls = 1},
      {.name = "HEAD unreadable",
       .script = [](ScriptedGit& g) { g.answers[kHead] = failed(128, "fatal: not a git repository\n"); },
       .error = "cannot determine current Git branch: fatal: not a git repository (exit status 128)",
       .calls = 1},
      {.name = "git missing",
       .script = [](ScriptedGit& g) { g.answers[kHead] = unstartable(); },
       .error = "cannot determine current Git branch:  (start git: No such file or directory)",
       .calls = 1},
      {.name = "path exception on a detached HEAD",
       .path = "out/generated/catalog.xml",
       .script = [](ScriptedGit& g) { g.answers[kHead] = failed(1, ""); },
       .decision = Decision::TakeRemote,
       .reason = "исключение пути \"/generated/\"" + kSuffix,
       .calls = 1},
      {.name = "no label",
       .label = "",
       .script = [](ScriptedGit& g) { g.answers[kHead] = ok("work"); },
       .reason = "нет пригодной remote-метки для определения поставщика" + kSuffix,
       .calls = 1},
      {.name = "virtual ancestor label",
       .label = "Temporary merge branch 2",
       .script = [](ScriptedGit& g) { g.answers[kHead] = ok("work"); },
       .reason = "нет пригодной remote-метки для определения поставщика" + kSuffix,
       .calls = 1},
      {.name = "label does not resolve",
       .label = "nope:catalog.xml",
       .script =
           [](ScriptedGit& g) {
             g.answers[kHead] = ok("work");
             // The script knows the revision as nope: the part from the colon on must be gone
             // before git is asked.
             g.answers[kVerify + "nope^{commit}"] = failed(128, "fatal: Needed a single revision");
           },
       .reason = "remote-ревизия не разрешается в коммит" + kSuffix,
       .calls = 2},
      {.name = "commit lookup cannot start",
       .script =
           [](ScriptedGit& g) {
             g.answers[kHead] = ok("work");
             // Differs from the case above in the kind of failure: a refusal by git leads to a
             // merge, while a git that cannot start is an error, passed on without a prefix.
             g.answers[kVerify + "feature^{commit}"] = unstartable();
           },
       .error = "start git: No such file or directory",
       .calls = 2},
      {.name = "ambiguous reference",
       .script =
           [](ScriptedGit& g) {
             g.answers[kHead] = ok("work");
             g.answers[kVerify + "feature^{commit}"] = ok(kCommit);
             g.answers[kFullName + "feature"] = failed(1, "warning: refname 'feature' is ambiguous.");
           },
       .reason = "не удалось однозначно разрешить remote-ссылку" + kSuffix,
       .calls = 3},
      {.name = "reference lookup cannot start",
       .script =
           [](ScriptedGit& g) {
             g.answers[kHead] = ok("work");
             g.answers[kVerify + "feature^{commit}"] = ok(kCommit);
             g.answers[kFullName + "feature"] = unstartable();
           },
       .error = "start git: No such file or directory",
       .calls = 3},
      {.name = "supplier branch by name",
       .label = "main",
       .script =
           [](ScriptedGit& g) {
             g.answers[kHead] = ok("work");
             g.answers[kVerify + "main^{commit}"] = ok(kCommit);
             // The newline has to be trimmed, or the name would not be found among the supplier
             // references.
             g.answers[kFullName + "main"] = ok("refs/heads/main\n");
           },
       .decision = Decision::TakeRemote,
       .reason = "поставщик remote, ветка \"refs/heads/main\"" + kSuffix,
       .calls = 3},
      {.name = "other branch by name",
       .script =
           [](ScriptedGit& g) {
             g.answers[kHead] = ok("work");
             g.answers[kVerify + "feature^{commit}"] = ok(kCommit);
             // No history answer is scripted: a named branch outside the list is merged without
             // reading history.
             g.answers[kFullName + "feature"] = ok("refs/heads/feature");
           },
       .reason = "remote-ветка \"refs/heads/feature\" не является поставщиком" + kSuffix,
       .calls = 3},
      {.name = "remote-tracking supplier is not a supplier",
       .label = "origin/main",
       .script =
           [](ScriptedGit& g) {
             g.answers[kHead] = ok("work");
             g.answers[kVerify + "origin/main^{commit}"] = ok(kCommit);
             // The name ends in main, but the comparison is with full refs/heads/ names.
             g.answers[kFullName + "origin/main"] = ok("refs/remotes/origin/main");
           },
       .reason = "remote-ветка \"refs/remotes/origin/main\" не является поставщиком" + kSuffix,
       .calls = 3},
      {.name = "no supplier branch exists",
       .label = "v1.0",
       .script =
           [](ScriptedGit& g) {
             commitLabel(g);
             // A pattern also lists branches below it; only exact suppliers count.
             g.answers[kList] = ok("refs/heads/release/old\n");
           },
       .reason = "в репозитории нет настроенных веток поставщика" + kSuffix,
       .calls = 4},
      {.name = "branch listing fails",
       .label = "v1.0",
       .script =
           [](ScriptedGit& g) {
             commitLabel(g);
             // A listing that fails is an error, unlike a listing that finds no supplier.
             g.answers[kList] = failed(129, "usage: git for-each-ref\n");
           },
       .error = "cannot list supplier branches: usage: git for-each-ref (exit status 129)",
       .calls = 4},
      {.name = "first-parent check fails",
       .label = "v1.0",
       .script =
           [](ScriptedGit& g) {
             commitLabel(g);
             // Listed with main first, which the rev-list key below must repeat. The start error
             // has no git output before it, hence the two spaces in the expected message.
             g.answers[kList] = ok("refs/heads/main\nrefs/heads/release");
             g.answers[std::string("rev-list --first-parent refs/heads/main refs/heads/release --not ") + kCommit +
                       "^@ --"] = unstartable();
           },
       .error = "cannot check supplier first-parent history:  (start git: No such file or directory)",
       .calls = 5},
      {.name = "commit off the first-parent lines",
       .label = "v1.0",
       .script =
           [](ScriptedGit& g) {
             commitLabel(g);
             g.answers[kList] = ok("refs/heads/release\nrefs/heads/main");
             // Another commit is printed, but not the one asked about, so the success of the call
             // alone is not enough.
             g.answers[kLines] = ok("ffffffffffffffffffffffffffffffffffffffff\n");
           },
       .reason = "remote-коммит вне основных цепочек поставщика" + kSuffix,
       .calls = 5},
      {.name = "commit on the lines, one branch named",
       .label = "v1.0",
       .script =
           [](ScriptedGit& g) {
             commitLabel(g);
             g.answers[kList] = ok("refs/heads/main");
             // The commit is on the second line, so the search has to go past the first.
             g.answers[std::string("rev-list --first-parent refs/heads/main --not ") + kCommit + "^@ --"] =
                 ok(std::string("aaaa\n") + kCommit + "\n");
           },
       .decision = Decision::TakeRemote,
       .reason = "коммит поставщика в основной цепочке \"refs/heads/main\"" + kSuffix,
       .calls = 5},
      {.name = "commit on the lines of several branches",
       .label = "v1.0",
       .script =
           [](ScriptedGit& g) {
             commitLabel(g);
             // Two branches exist and detailed is off, so the reason speaks of the supplier
             // branches as a whole and no further call follows the combined one.
             g.answers[kList] = ok("refs/heads/release\nrefs/heads/main");
             g.answers[kLines] = ok(kCommit);
           },
       .decision = Decision::TakeRemote,
       .reason = "коммит поставщика в основной цепочке веток поставщика" + kSuffix,
       .calls = 5},
  };
}

TEST(Select, DecisionsReasonsAndGitCalls) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    ScriptedGit git;
    c.script(git);
    Report report;
    report.Detailed = c.detailed;
    const auto decision = selectWithGitReport(testPolicy(), c.path, c.label, c.local, c.remote, git.runner(), report);
    if (!c.error.empty()) {
      ASSERT_FALSE(decision.has_value());
      EXPECT_EQ(decision.error().message, c.error);
    } else {
      ASSERT_TRUE(decision.has_value()) << decision.error().message;
      EXPECT_EQ(*decision, c.decision);
      EXPECT_EQ(report.Reason, c.reason);
    }
    EXPECT_EQ(git.calls.size(), c.calls);
    // The label is traced before the first check, so even an error leaves this step; the assertion
    // guards the index below.
    ASSERT_FALSE(report.Steps.empty());
    EXPECT_EQ(report.Steps[0], "remote-метка: \"" + c.label + "\"");
  }
}

// Follows the longest path: five calls up to the combined rev-list, then one for release, which
// lacks the commit, and one for main, which holds it, seven in all.
TEST(Select, StepsOfAHistoryCheckInOrder) {
  ScriptedGit git;
  commitLabel(git);
  git.answers[kList] = ok("refs/heads/release\nrefs/heads/main\n");
  git.answers[kLines] = ok(std::string(kCommit) + "\n");
  const std::string single = std::string(" --not ") + kCommit + "^@ --";
  git.answers["rev-list --first-parent refs/heads/release" + single] = ok("bbbb");
  git.answers["rev-list --first-parent refs/heads/main" + single] = ok(kCommit);
  Report report;
  report.Detailed = true;
  const auto decision =
      selectWithGitReport(testPolicy(), "catalog.xml", "v1.0:catalog.xml", "<a/>", "<b/>", git.runner(), report);
  ASSERT_TRUE(decision.has_value()) << decision.error().message;
  EXPECT_EQ(*decision, Decision::TakeRemote);
  // The two single-branch calls have no entry here: a refinement that works leaves no step of its
  // own.
  const std::vector<std::string> steps = {
      "remote-метка: \"v1.0:catalog.xml\"",
      "Основание политики: файл из защищённого списка",
      "Ветки поставщика в настройках: [\"release\" \"main\"]",
      "HEAD не указывает на ветку (detached HEAD)",
      std::string("remote-коммит: ") + kCommit,
      "remote-ссылка: \"refs/tags/v1.0\"",
      "Проверка цепочек первых родителей: [\"refs/heads/release\" \"refs/heads/main\"]",
      "Коммит найден в основной цепочке \"refs/heads/main\"; поставщик remote",
  };
  EXPECT_EQ(report.Steps, steps);
  EXPECT_EQ(report.Reason, "коммит поставщика в основной цепочке \"refs/heads/main\"" + kSuffix);
  EXPECT_EQ(git.calls.size(), 7u);
}

// The combined call has found the commit, so a failure while looking for the branch name costs the
// name but not the decision. No answer for main is scripted: a loop that went on would fail the
// test.
TEST(Select, FailedRefinementKeepsTheOverallAnswer) {
  ScriptedGit git;
  commitLabel(git);
  git.answers[kList] = ok("refs/heads/release\nrefs/heads/main");
  git.answers[kLines] = ok(kCommit);
  git.answers[std::string("rev-list --first-parent refs/heads/release --not ") + kCommit + "^@ --"] =
      failed(128, "fatal: bad object");
  Report report;
  report.Detailed = true;
  const auto decision = selectWithGitReport(testPolicy(), "catalog.xml", "v1.0", "<a/>", "<b/>", git.runner(), report);
  ASSERT_TRUE(decision.has_value());
  EXPECT_EQ(*decision, Decision::TakeRemote);
  // Needed before size() - 2, which would wrap around for a shorter list.
  ASSERT_GE(report.Steps.size(), 2u);
  EXPECT_EQ(report.Steps[report.Steps.size() - 2],
            "Не удалось уточнить имя ветки \"refs/heads/release\"; общий результат проверки остаётся действительным");
  EXPECT_EQ(report.Steps.back(), "Коммит найден в основной цепочке веток поставщика; поставщик remote");
  EXPECT_EQ(git.calls.size(), 6u);  // refinement stopped at the first failure
}

// The three rows of the table end before git is reached; the supplier branch case after them needs
// a single call, for HEAD.
TEST(Select, StepsOfTheEarlyExits) {
  const struct {
    std::string path, local, remote;
    std::vector<std::string> steps;
  } cases[] = {
      {"a/local-settings.xml",
       "<a/>",
       "<b/>",
       {"remote-метка: \"x\"", "Явное правило сохранения local; проверка поставщика не требуется"}},
      {"catalog.xml",
       "<a/>",
       "<a/>",
       {"remote-метка: \"x\"", "Проверка Git не требуется: local и remote побайтно совпадают"}},
      {"other.xml",
       "<a/>",
       "<b/>",
       {"remote-метка: \"x\"", "Проверка Git не требуется: нет основания выбирать файл целиком"}},
  };
  for (const auto& c : cases) {
    ScriptedGit git;
    Report report;
    ASSERT_TRUE(selectWithGitReport(testPolicy(), c.path, "x", c.local, c.remote, git.runner(), report));
    EXPECT_EQ(report.Steps, c.steps) << c.path;
  }
  ScriptedGit git;
  git.answers[kHead] = ok("main");
  Report report;
  ASSERT_TRUE(selectWithGitReport(testPolicy(), "catalog.xml", "x", "<a/>", "<b/>", git.runner(), report));
  EXPECT_EQ(report.Steps.back(), "Поставщик local: текущая ветка \"main\" входит в список; проверка истории не нужна");
  // Index 3 comes after the label, the ground for eligibility and the list of branches.
  EXPECT_EQ(report.Steps[3], "Текущая ветка: \"main\"");
}

}  // namespace
}  // namespace tarnel::gitdriver
