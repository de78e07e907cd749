// A fresh git repository with nothing of Tarnel in it: no driver settings and
// no attributes, as a new user's repository is before `tarnel install`. Git
// runs isolated from the user's configuration, as in git_driver_support.h.
#pragma once

#include <string>
#include <vector>

#include "git_driver_support.h"

namespace tarnel::e2e {

class FreshRepoTest : public GitRepoTest {
 protected:
  void SetUp() override {
    GitRepoTest::SetUp();
    MustGit({"config", "--remove-section", "merge.tarnel"});
    std::remove((repo_ + "/.gitattributes").c_str());
  }

  // Tarnel run in the repository (or in dir).
  Outcome Tarnel(const std::vector<std::string>& args, const std::string& dir = "") const {
    return RunProgram(Program("tarnel"), args, dir.empty() ? repo_ : dir);
  }

  // Put writes the files (path, content pairs) into the work tree and stages them.
  void Put(const Files& files) {
    for (const auto& [path, content] : files) {
      const std::string full = repo_ + "/" + path;
      std::system(("mkdir -p \"$(dirname '" + full + "')\"").c_str());
      WriteText(full, content);
      MustGit({"add", path});
    }
  }

  // Branches commits base on main, theirs on "feature" and ours on main
  // again, leaving main checked out.
  void Branches(const Files& base, const Files& ours, const Files& theirs) {
    Put(base);
    MustGit({"commit", "-q", "-m", "base"});
    MustGit({"checkout", "-q", "-b", "feature"});
    Put(theirs);
    MustGit({"commit", "-q", "-m", "theirs"});
    MustGit({"checkout", "-q", "main"});
    Put(ours);
    MustGit({"commit", "-q", "-m", "ours"});
  }

  // The merge command supports the flags the installed driver line hands
  // on to it; before that every merge through the installed driver fails.
  static bool MergeTakesDriverFlags() {
    TempDir dir;
    const Outcome probe =
        RunProgram(Program("tarnel"), {"merge", "--conflict-markers", "--no-learn", "--marker-size", "7"}, dir.path());
    return probe.err.find("flag provided but not defined") == std::string::npos;
  }

  // The merge command merges by lines, as git would, inputs that do not
  // parse (such as the empty ancestor of a file both sides added).
  static bool MergeTakesUnparsableInputs() {
    TempDir dir;
    WriteText(dir / "o", "");
    WriteText(dir / "a", "<a>\n  <ours/>\n</a>\n");
    WriteText(dir / "b", "<a>\n  <theirs/>\n</a>\n");
    const Outcome probe =
        RunProgram(Program("tarnel"),
                   {"merge", "--base", dir / "o", "--local", dir / "a", "--remote", dir / "b", "--rules", dir / "r",
                    "--output", dir / "out", "--fallback", "lines", "--conflict-markers", "--no-learn"},
                   dir.path());
    return probe.code == 0 || probe.code == 1;
  }
};

}  // namespace tarnel::e2e
