// solve: for files that git's own line merge left conflicted (before the
// driver was installed, or for a file it does not cover), merge the three
// versions git keeps in the index as the installed driver would, and write
// the result into the working file, with markers where conflicts remain.
// Marking the file resolved (`git add`) stays the user's step. Exit codes as
// for `merge`: 0 all merged, 1 conflicts remain, 2 a failure.
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "base/flags.h"
#include "commands.h"
#include "fileutil/write.h"
#include "gitdriver/git_runner.h"
#include "gitdriver/repository.h"
#include "gitdriver/stages.h"

namespace tarnel::cmd {

namespace {

// A folder for git's three versions, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarnel-solve-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The marker length git uses for path: its conflict-marker-size attribute,
// else 7.
int markerSize(const gitdriver::GitRunner& git, const std::string& path) {
  auto run = git({"check-attr", "conflict-marker-size", "--", path});
  if (!run || run->code != 0) return 7;
  const size_t colon = run->out.rfind(": ");
  if (colon == std::string::npos) return 7;
  const int size = std::atoi(run->out.c_str() + colon + 2);
  return size > 0 ? size : 7;
}

// Whether text still holds a conflict of git's: a line that opens with
// size '<' and then a space or the line's end.
bool holdsConflictMarkers(std::string_view text, int size) {
  const std::string marker(static_cast<size_t>(size), '<');
  size_t start = 0;
  while (start < text.size()) {
    const std::string_view line = text.substr(start, text.find('\n', start) - start);
    if (line.starts_with(marker) &&
        (line.size() == marker.size() || line[marker.size()] == ' ' || line[marker.size()] == '\r')) {
      return true;
    }
    const size_t end = text.find('\n', start);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

struct Solver {
  const gitdriver::GitRunner& git;
  std::string top;
  std::ostream& out;
  std::ostream& err;

  int Fails(const std::string& path, const std::string& message) const {
    err << path << ": " << message << "\n";
    return 2;
  }

  int Solve(const gitdriver::Stages& file) const {
    if (!file.local || !file.remote) {
      return Fails(file.path, "deleted on one side; keep it with git add or remove it with git rm");
    }
    const std::string working = top + "/" + file.path;
    auto current = base::ReadFile(working);
    if (!current) return Fails(file.path, current.error().message);
    const int size = markerSize(git, file.path);
    if (!holdsConflictMarkers(*current, size)) {
      return Fails(file.path, "holds no conflict markers (edited already?); \"git checkout -m " + file.path +
                                  "\" brings git's conflicted version back");
    }

    ScratchDir scratch;
    if (scratch.path().empty()) return Fails(file.path, "cannot create a temporary folder");
    const std::string o = scratch.path() + "/base", a = scratch.path() + "/local", b = scratch.path() + "/remote";
    for (const auto& [name, data] :
         {std::pair{o, file.base.value_or("")}, std::pair{a, *file.local}, std::pair{b, *file.remote}}) {
      if (auto written = fileutil::Write(name, data); !written) return Fails(file.path, written.error().message);
    }
    // The line `tarnel install` writes, with the labels git itself gives
    // when it recreates a file's conflict from the index.
    std::vector<std::string> driver = {"git-driver", "--relaxed", "--fallback", "lines", "--conflict-markers"};
    driver.insert(driver.end(), {"--base", o, "--local", a, "--remote", b, "--path", file.path});
    driver.insert(driver.end(), {"--marker-size", std::to_string(size), "--base-label", "base"});
    driver.insert(driver.end(), {"--local-label", "ours", "--remote-label", "theirs"});
    const int code = Run(driver, out, err);
    if (code == 2) return 2;
    auto merged = base::ReadFile(a);
    if (!merged) return Fails(file.path, merged.error().message);
    if (code == 1 && *merged == *file.local) {
      // Nothing was merged into local (both sides added the file, say):
      // git's own markers stay.
      out << file.path << ": conflicts remain; the file is left as git's merge wrote it\n";
      return 1;
    }
    if (auto written = fileutil::Write(working, *merged); !written) return Fails(file.path, written.error().message);
    out << file.path
        << (code == 0 ? ": merged; mark it resolved with git add\n" : ": conflicts remain, marked in the file\n");
    return code;
  }
};

}  // namespace

int RunSolve(const Args& args, std::ostream& out, std::ostream& err) {
  base::FlagSet fs("solve");
  if (auto parsed = fs.Parse(args); !parsed) {
    fs.PrintFailure(parsed.error(), err);
    return 2;
  }
  if (fs.Args().empty()) {
    err << "usage: tarnel solve FILE...\n";
    return 2;
  }
  const gitdriver::GitRunner git = gitdriver::GitIn("");
  auto top = gitdriver::TopLevel(git);
  if (!top) {
    err << "tarnel solve: not inside a git work tree (" << top.error().message << ")\n";
    return 2;
  }
  const Solver solver{git, *top, out, err};
  int worst = 0;
  for (const std::string& pathspec : fs.Args()) {
    auto files = gitdriver::ConflictedStages(git, pathspec);
    if (!files) {
      worst = std::max(worst, solver.Fails(pathspec, files.error().message));
      continue;
    }
    if (files->empty()) worst = std::max(worst, solver.Fails(pathspec, "not conflicted"));
    for (const gitdriver::Stages& file : *files) worst = std::max(worst, solver.Solve(file));
  }
  return worst;
}

}  // namespace tarnel::cmd
