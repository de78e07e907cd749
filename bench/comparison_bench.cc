// The documents of the page benchmark (bench/comparison.sh) and the bare
// session figure it is measured against: writes the session benchmark's
// generated keyed document (about 5 MB per version) with its rules into a
// folder, then times Resolve (take-remote on the first conflicting item, the
// best of three, each undone) and Navigation, the rows of the whole review
// tree the page fetches after every change (the best of three, right after
// the Resolve and without a change), on a session over those files; then
// the server's writing of those rows: the whole list as JSON, and the
// changed rows' reply after no change (every row compared with the last
// reply's), each the best of three.
//
//   comparison_bench FOLDER   prints "resolve SECONDS", "navigation SECONDS",
//                             "navigation_after_resolve SECONDS",
//                             "rows_json SECONDS", "changed_rows SECONDS"
//                             and "target ID"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "bench_files.h"
#include "interactive/session.h"
#include "keyed_catalog.h"
#include "ui/navigation_delta.h"
#include "ui/row_json.h"

namespace {

using tarnel::interactive::NodeDecision;
using tarnel::interactive::Session;

using bench_files::die;

void check(const std::pair<tarnel::interactive::State, std::optional<tarnel::base::Error>>& outcome) {
  if (outcome.second) die(outcome.second->message);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) die("usage: comparison_bench FOLDER");
  const std::string dir = argv[1];
  bench_files::writeMergeFolder(dir, keyed_catalog::generate(4, 80), keyed_catalog::rulesDB());
  const tarnel::interactive::Options options = bench_files::mergeOptions(dir);

  auto made = Session::New(options);
  if (!made) die(made.error().message);
  Session& session = **made;
  check(session.Compare());
  auto rows = session.Navigation();
  if (!rows) die(rows.error().message);
  const auto target = std::find_if(rows->begin(), rows->end(), [](const auto& row) { return row.Conflict; });
  if (target == rows->end()) die("no conflicting row");

  double best = 1e300;
  double bestAfter = 1e300;
  for (int i = 0; i < 3; i++) {
    auto start = std::chrono::steady_clock::now();
    check(session.Resolve(NodeDecision{target->basis().ID, "take-remote", ""}));
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    start = std::chrono::steady_clock::now();
    if (!session.Navigation()) die("navigation failed");
    bestAfter = std::min(bestAfter, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    check(session.Undo());
  }
  const auto seconds = [](auto work) {
    double fastest = 1e300;
    for (int i = 0; i < 3; i++) {
      const auto start = std::chrono::steady_clock::now();
      work();
      fastest = std::min(fastest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return fastest;
  };
  const double bestNavigation = seconds([&] {
    if (!session.Navigation()) die("navigation failed");
  });
  const double rowsJSON = seconds([&] {
    if (tarnel::ui::RowListJSON(*rows).empty()) die("no JSON");
  });
  tarnel::ui::NavigationDelta delta(1);
  uint64_t token = 1;
  delta.Reply(*rows, "");
  const double changedRows = seconds([&] {
    if (delta.Reply(*rows, std::to_string(token++)).find("\"Full\":false") == std::string::npos) die("a full reply");
  });
  std::printf(
      "resolve %.3f\nnavigation %.3f\nnavigation_after_resolve %.3f\nrows_json %.3f\nchanged_rows %.3f\ntarget %s\n",
      best, bestNavigation, bestAfter, rowsJSON, changedRows, target->basis().ID.c_str());
  return 0;
}
