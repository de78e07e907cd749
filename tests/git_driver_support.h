// A real git repository in a temporary folder with `tarnel git-driver`
// registered as the merge driver for *.xml, a merge policy and a rules file
// beside it (outside the work tree), and helpers to run git and the driver.
// Git runs isolated from the user's configuration, with a fixed identity.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gitdriver/git_runner.h"
#include "support.h"

namespace tarnel::e2e {

inline constexpr char kPolicy[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<merge-policy version="1">
  <supplier branch="main"><branch>release</branch></supplier>
  <eligible-files><file>catalog.xml</file></eligible-files>
  <keep-local-files><file>local-settings.xml</file></keep-local-files>
  <eligible-changes>
    <change><attribute name="version"/><attribute name="build"/></change>
  </eligible-changes>
  <prefer-remote-paths><contains>/generated/</contains></prefer-remote-paths>
</merge-policy>
)";

inline constexpr char kRules[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<tarnel version="1">
  <profile root="catalog">
    <rule path="/{}catalog/{}products/{}product" mode="attribute" order="significant" origin="manual">
      <field name="id"></field>
    </rule>
  </profile>
</tarnel>
)";

// A small catalog whose two products sit on adjacent lines, so that changing
// one price on each side is a conflict for a line-based merge.
inline std::string Catalog(const std::string& price1, const std::string& price2) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<catalog>\n  <products>\n"
         "    <product id=\"P1\"><price>" +
         price1 +
         "</price></product>\n"
         "    <product id=\"P2\"><price>" +
         price2 +
         "</price></product>\n"
         "  </products>\n</catalog>\n";
}

using Files = std::vector<std::pair<std::string, std::string>>;

inline std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class GitRepoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::setenv("GIT_AUTHOR_NAME", "Test Author", 1);
    ::setenv("GIT_AUTHOR_EMAIL", "author@example.com", 1);
    ::setenv("GIT_COMMITTER_NAME", "Test Committer", 1);
    ::setenv("GIT_COMMITTER_EMAIL", "committer@example.com", 1);
    ::setenv("GIT_MERGE_AUTOEDIT", "no", 1);
    // A folder outside any repository must stay outside one.
    ::setenv("GIT_CEILING_DIRECTORIES", "/tmp", 1);
    for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY"}) {
      ::unsetenv(name);
    }
  }

  void SetUp() override {
    // The default rules path must never reach the user's own database.
    ::setenv("LOCALAPPDATA", (tmp_ / "localappdata").c_str(), 1);
    repo_ = tmp_ / "repo";
    policy_ = tmp_ / "policy.xml";
    rules_ = tmp_ / "rules.xml";
    WriteText(policy_, kPolicy);
    WriteText(rules_, kRules);
    MustGit({"init", "-q", "-b", "main", repo_}, tmp_.path());
    MustGit({"config", "merge.tarnel.name", "structural XML merge"});
    MustGit({"config", "merge.tarnel.driver", DriverCommand()});
    WriteText(repo_ + "/.gitattributes", "*.xml merge=tarnel\n");
  }

  // The driver line as a repository registers it, with git's placeholders.
  std::string DriverCommand(const std::string& extra = "") const {
    // Built by appending: g++ 12 warns falsely (-Wrestrict) about "'" + string.
    std::string command = "'";
    command += Program("tarnel") + "' git-driver --policy '" + policy_ + "' --rules '" + rules_ + "'" + extra;
    return command + " --base %O --local %A --remote %B --path %P --remote-label %Y";
  }

  Outcome Git(const std::vector<std::string>& args, const std::string& dir = "") const {
    auto run = gitdriver::RunGit(dir.empty() ? repo_ : dir, args);
    if (!run) return Outcome{-1, "", run.error().message};
    return Outcome{run->code, run->out, run->err};
  }

  // MustGit runs git and returns its output without the final line end.
  std::string MustGit(const std::vector<std::string>& args, const std::string& dir = "") const {
    const Outcome o = Git(args, dir);
    std::string joined;
    for (const std::string& a : args) joined += " " + a;
    EXPECT_EQ(o.code, 0) << "git" << joined << "\n" << o.err;
    std::string out = o.out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  // Commit writes the files (path, content pairs) and commits them; returns
  // the commit id.
  std::string Commit(const std::vector<std::pair<std::string, std::string>>& files, const std::string& message) {
    for (const auto& [path, content] : files) {
      const std::string full = repo_ + "/" + path;
      std::system(("mkdir -p \"$(dirname '" + full + "')\"").c_str());
      WriteText(full, content);
      MustGit({"add", path});
    }
    MustGit({"add", ".gitattributes"});
    MustGit({"commit", "-q", "-m", message});
    return MustGit({"rev-parse", "HEAD"});
  }

  // Driver runs the real `tarnel git-driver` in dir (the repository unless
  // given) with the policy and rules of the fixture and args after them.
  Outcome Driver(const std::vector<std::string>& args, const std::string& dir = "") const {
    std::vector<std::string> all = {"git-driver", "--policy", policy_, "--rules", rules_};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(Program("tarnel"), all, dir.empty() ? repo_ : dir);
  }

  // Sides writes git's three temporary files (outside the work tree) and
  // returns the flags that name them.
  std::vector<std::string> Sides(const std::string& base, const std::string& local, const std::string& remote) {
    WriteText(tmp_ / "O.xml", base);
    WriteText(tmp_ / "A.xml", local);
    WriteText(tmp_ / "B.xml", remote);
    return {"--base", tmp_ / "O.xml", "--local", tmp_ / "A.xml", "--remote", tmp_ / "B.xml"};
  }
  std::string LocalResult() const { return ReadText(tmp_ / "A.xml"); }

  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = text.find('\n', start);
      lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return lines;
  }

  // Diverge commits base on main, theirs on a new branch "feature" and ours
  // on ours_branch (main itself, or a new branch from the base commit).
  void Diverge(const Files& base, const Files& ours, const Files& theirs, const std::string& ours_branch) {
    Commit(base, "base");
    MustGit({"checkout", "-q", "-b", "feature"});
    Commit(theirs, "theirs");
    if (ours_branch == "main") {
      MustGit({"checkout", "-q", "main"});
    } else {
      MustGit({"checkout", "-q", "-b", ours_branch, "main"});
    }
    Commit(ours, "ours");
  }

  // History builds:
  //   main:  c0 - c1 --------- m      (m merges vendor-side with --no-ff)
  //            \              /
  //   vendor-side: ------ s1
  //   work:  c0 - w1 (checked out); feature at c0; tag v1 at c1;
  //   refs/remotes/origin/main at c1.
  void BuildHistory() {
    c0_ = Commit({{"catalog.xml", Catalog("10", "20")}, {"notes.txt", "a\n"}}, "start");
    MustGit({"checkout", "-q", "-b", "vendor-side"});
    s1_ = Commit({{"notes.txt", "b\n"}}, "side work");
    MustGit({"checkout", "-q", "main"});
    c1_ = Commit({{"catalog.xml", Catalog("11", "20")}}, "supplier release");
    MustGit({"merge", "-q", "--no-ff", "-m", "take side work", "vendor-side"});
    MustGit({"tag", "v1", c1_});
    MustGit({"branch", "feature", c0_});
    MustGit({"update-ref", "refs/remotes/origin/main", c1_});
    MustGit({"checkout", "-q", "-b", "work", c0_});
    Commit({{"catalog.xml", Catalog("10", "25")}}, "work");
  }

  TempDir tmp_;
  std::string repo_, policy_, rules_;
  std::string c0_, c1_, s1_;  // commits of BuildHistory
};

}  // namespace tarnel::e2e
