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
};

}  // namespace tarnel::e2e
