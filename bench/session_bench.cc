// The interactive session on a generated keyed document (about 5 MB per
// version, about 100 conflicts): the first comparison, one decision, one
// undo, the whole review tree and the detail of the root, each as a ratio
// to MergeWithPendingConflicts of the same three inputs in the same run;
// then the peak memory after 100 decisions, and a reread keeping them.
//
//   session_bench [SCALE [DECISIONS]]
//     SCALE divides the merge benchmark's document (default 4: about 5 MB
//     per version); DECISIONS is how many decisions the peak is measured
//     after (default 100; fewer for a quick look at the timings)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>

#include <sys/resource.h>

#include "base/memory.h"
#include "bench_files.h"
#include "interactive/session.h"
#include "keyed_catalog.h"
#include "merge/driver.h"

namespace {

using keyed_catalog::Triple;
using tarnel::interactive::NodeDecision;
using tarnel::interactive::Session;
using tarnel::interactive::TreeRow;

using bench_files::die;

// seconds runs work `times` times and gives the least wall time.
double seconds(int times, const std::function<void()>& work) {
  double best = 1e300;
  for (int i = 0; i < times; i++) {
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// resetPeak hands back what the timed merges freed and restarts the peak
// count, so that the peak is the session's own.
void resetPeak() {
  tarnel::base::ReleaseFreeMemory();
  std::ofstream("/proc/self/clear_refs") << "5";
}

long peakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// decisionTargets: the items to decide, conflicting ones first, then
// changed ones; the rows they are picked from are not kept.
std::vector<std::string> decisionTargets(Session& session) {
  auto rows = session.Navigation();
  if (!rows) die(rows.error().message);
  std::vector<std::string> targets;
  for (bool conflicting : {true, false}) {
    for (const TreeRow& r : *rows) {
      const tarnel::interactive::RowBasis& b = r.basis();
      if (b.Name.starts_with("item") && (conflicting ? r.Conflict : b.Changed && !r.Conflict)) targets.push_back(b.ID);
    }
  }
  if (targets.size() < 100) die("fewer than 100 items to decide");
  return targets;
}

}  // namespace

int main(int argc, char** argv) {
  // A session maps large blocks from its start; the set-up below, made
  // before the session, must not leave behind the holes that avoids.
  tarnel::base::MapLargeBlocks();
  const int scale = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
  const int decisions = argc > 2 ? std::clamp(std::atoi(argv[2]), 0, 100) : 100;
  Triple t = keyed_catalog::generate(scale, 0, 100);
  const tarnel::rules::Database db = keyed_catalog::rulesDB();
  const size_t inputs = t.base.size() + t.local.size() + t.remote.size();

  char folder[] = "/tmp/tarnel-session-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) die("cannot make a temporary folder");
  const std::string dir = folder;
  bench_files::writeMergeFolder(dir, t, db);
  const tarnel::interactive::Options options = bench_files::mergeOptions(dir);

  size_t conflicts = 0;
  const double merge = seconds(3, [&] {
    auto r = tarnel::merge::MergeWithPendingConflicts(t.base, t.local, t.remote, db, {});
    if (!r) die(r.error().message);
    conflicts = r->Conflicts.size();
  });

  // The session reads its own copies from the files.
  t = Triple{};
  resetPeak();
  auto made = Session::New(options);
  if (!made) die(made.error().message);
  Session& session = **made;
  auto check = [](const std::pair<tarnel::interactive::State, std::optional<tarnel::base::Error>>& outcome) {
    if (outcome.second) die(outcome.second->message);
  };
  const double compare = seconds(1, [&] { check(session.Compare()); });

  const std::vector<std::string> targets = decisionTargets(session);

  // The same decision made and undone three times, the least of each, as
  // the merge is timed.
  double resolve = 1e300, undo = 1e300;
  for (int i = 0; i < 3; i++) {
    resolve = std::min(resolve, seconds(1, [&] {
                         check(session.Resolve(NodeDecision{targets[0], "take-remote", ""}));
                       }));
    undo = std::min(undo, seconds(1, [&] { check(session.Undo()); }));
  }
  size_t rowCount = 0;
  const double navigation = seconds(3, [&] {
    auto all = session.Navigation();
    if (!all) die(all.error().message);
    rowCount = all->size();
  });
  const double node = seconds(3, [&] {
    auto root = session.Node("root");
    if (!root) die(root.error().message);
  });

  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < decisions; i++) {
    check(session.Resolve(NodeDecision{targets[static_cast<size_t>(i)], "take-remote", ""}));
  }
  const double hundred = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long peak = peakKiB();
  // Reading the unchanged files again keeps every decision: the new
  // comparison and the recomputation with the decisions.
  int kept = 0;
  resetPeak();
  const double reread = seconds(1, [&] {
    auto state = session.Reread();
    if (!state) die(state.error().message);
    kept = state->Decisions;
  });
  const long rereadPeak = peakKiB();
  std::filesystem::remove_all(dir);

  std::printf("inputs %.1f MiB in total, %zu conflicts, %zu review rows\n", inputs / 1048576.0, conflicts, rowCount);
  std::printf("  MergeWithPendingConflicts %.3f s\n", merge);
  std::printf("  first Compare             %.3f s  ratio %.2f\n", compare, compare / merge);
  std::printf("  Resolve (take-remote)     %.3f s  ratio %.2f (goal <= 2)\n", resolve, resolve / merge);
  std::printf("  Undo                      %.3f s  ratio %.2f\n", undo, undo / merge);
  std::printf("  Navigation (whole tree)   %.3f s  ratio %.2f (goal <= 0.3)\n", navigation, navigation / merge);
  std::printf("  Node of the root          %.3f s  ratio %.2f\n", node, node / merge);
  std::printf("  %-26s%.1f s\n", (std::to_string(decisions) + " decisions").c_str(), hundred);
  std::printf("  Reread, %3d decisions kept %.3f s  ratio %.2f, peak memory %.1f MiB\n", kept, reread, reread / merge,
              rereadPeak / 1024.0);
  std::printf("  peak memory after %d decisions %.1f MiB, %.1fx the inputs (goal < 15)\n", decisions, peak / 1024.0,
              peak * 1024.0 / static_cast<double>(inputs));
  return 0;
}
