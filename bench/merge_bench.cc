// Merge of a large keyed document: generates three versions (about 20 MB,
// 200 000 elements, one parent with 50 000 children, thousands of scattered
// edits, insertions, deletions and reorders on each side) and times
// MergeWithPendingConflicts on them.
//
//   merge_bench generate DIR [clean|conflicts [N]]
//                                          write DIR/{base,local,remote,rules}.xml
//                                          (N: a document N times smaller)
//   merge_bench merge DIR                  merge them once, print the time
//   merge_bench [benchmark flags]          the same on a smaller document
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/files.h"
#include "keyed_catalog.h"
#include "merge/driver.h"
#include "rules/database.h"
#include "rules/write.h"

namespace {

using keyed_catalog::generate;
using keyed_catalog::rulesDB;
using keyed_catalog::Triple;
using tarnel::merge::MergeWithPendingConflicts;

std::string read(const std::string& path) {
  auto data = tarnel::base::ReadFile(path);
  if (!data) {
    std::cerr << data.error().message << "\n";
    std::exit(2);
  }
  return std::move(*data);
}

void BM_Merge(benchmark::State& state) {
  const Triple t = generate(static_cast<int>(state.range(0)), 0);
  const tarnel::rules::Database db = rulesDB();
  for (auto _ : state) {
    auto r = MergeWithPendingConflicts(t.base, t.local, t.remote, db, {});
    if (!r || !r->Conflicts.empty()) state.SkipWithError("merge failed or conflicted");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(state.iterations() * (t.base.size() + t.local.size() + t.remote.size()));
}
BENCHMARK(BM_Merge)->Arg(50)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "generate" && argc > 2) {
    const int scale = argc > 4 ? std::max(1, std::atoi(argv[4])) : 1;
    const Triple t = generate(scale, argc > 3 && std::string(argv[3]) == "conflicts" ? 50 : 0);
    const std::string dir = argv[2];
    std::ofstream(dir + "/base.xml", std::ios::binary) << t.base;
    std::ofstream(dir + "/local.xml", std::ios::binary) << t.local;
    std::ofstream(dir + "/remote.xml", std::ios::binary) << t.remote;
    std::ofstream(dir + "/rules.xml", std::ios::binary) << tarnel::rules::Serialize(rulesDB()).value();
    return 0;
  }
  if (mode == "merge" && argc > 2) {
    const std::string dir = argv[2];
    const std::string b = read(dir + "/base.xml"), l = read(dir + "/local.xml"), r = read(dir + "/remote.xml");
    const auto start = std::chrono::steady_clock::now();
    auto result = MergeWithPendingConflicts(b, l, r, rulesDB(), {});
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!result) {
      std::cerr << "merge failed: " << result.error().message << "\n";
      return 2;
    }
    std::cout << "merge: " << static_cast<long>(ms) << " ms in process, " << result->Conflicts.size() << " conflicts, "
              << (result->Conflicts.empty() ? result->Data.size() : result->PreviewData.size()) << " bytes written\n";
    return result->Conflicts.empty() ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
