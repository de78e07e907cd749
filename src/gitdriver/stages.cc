/*
 * Turns the index listing of unmerged entries into one Stages per path. ConflictedStages asks git
 * for the entries, cuts each at its separators and lets blob fetch the content behind the id, one
 * git call per entry. A failure on the way drops the files read so far and returns the error.
 */
#include "gitdriver/stages.h"

#include <string_view>

namespace tarnel::gitdriver {

namespace {

std::string firstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

Result<std::string> blob(const GitRunner& git, const std::string& id) {
  auto run = git({"cat-file", "blob", id});
  if (!run) return Fail(run.error());
  if (run->code != 0) return Fail("git cat-file blob " + id + ": " + firstLine(run->err));
  return run->out;
}

}  // namespace

Result<std::vector<Stages>> ConflictedStages(const GitRunner& git, const std::string& pathspec) {
  // Entries "<mode> <id> <stage>\t<path>", each ended by NUL.
  auto run = git({"ls-files", "--unmerged", "-z", "--full-name", "--", pathspec});
  if (!run) return Fail(run.error());
  if (run->code != 0) return Fail("git ls-files: " + firstLine(run->err));
  std::vector<Stages> files;
  std::string_view rest = run->out;
  while (!rest.empty()) {
    const size_t end = rest.find('\0');
    const std::string_view entry = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const size_t tab = entry.find('\t');
    const size_t space1 = entry.find(' ');
    const size_t space2 = entry.find(' ', space1 + 1);
    // In "100644 ab12 2" followed by a tab and the path, space2 is the space before the stage
    // digit, and that digit must come before the tab.
    if (tab == std::string_view::npos || space2 == std::string_view::npos || space2 + 1 >= tab) {
      return Fail("git ls-files: unexpected entry " + std::string(entry));
    }
    const std::string id(entry.substr(space1 + 1, space2 - space1 - 1));
    const char stage = entry[space2 + 1];
    const std::string path(entry.substr(tab + 1));
    // Relies on git listing the stages of a path one after another: a new path opens a new
    // element, the same path fills the last one.
    if (files.empty() || files.back().path != path) files.push_back(Stages{path, {}, {}, {}});
    auto content = blob(git, id);
    if (!content) return Fail(content.error());
    Stages& file = files.back();
    if (stage == '1') file.base = std::move(*content);
    if (stage == '2') file.local = std::move(*content);
    if (stage == '3') file.remote = std::move(*content);
  }
  return files;
}

}  // namespace tarnel::gitdriver
