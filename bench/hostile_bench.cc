// Inputs of hostile shape: one element with 100,000 attributes, and one
// attribute value of 50 MB, as base, as local and as remote of a merge, and
// parsed and written back alone. Every case must take time linear in the
// size; a step that is quadratic in the number of attributes or in the
// length of a value shows here as seconds or minutes instead of
// milliseconds. The other two versions of a merge are small: the element
// without the attributes (or with a short value) and a sibling added.
#include <string>

#include <benchmark/benchmark.h>

#include "merge/driver.h"
#include "rules/database.h"
#include "xmltree/parse.h"

namespace {

using tarnel::merge::MergeWithPendingConflicts;

constexpr int kAttributes = 100'000;
constexpr size_t kValueBytes = size_t{50} << 20;

std::string ManyAttributes() {
  std::string s = "<r><e id=\"1\"";
  for (int i = 0; i < kAttributes; ++i) s += " a" + std::to_string(i) + "=\"x\"";
  return s + "/></r>\n";
}

std::string LongValue() { return "<r><e id=\"1\" a=\"" + std::string(kValueBytes, 'v') + "\"/></r>\n"; }

const std::string kSmall = "<r><e id=\"1\" a=\"x\"/></r>\n";
const std::string kSmallChanged = "<r><e id=\"1\" a=\"x\" b=\"2\"/><f/></r>\n";

// side: 0 base, 1 local, 2 remote holds the hostile document.
void Merge(benchmark::State& state, const std::string& hostile) {
  const int side = static_cast<int>(state.range(0));
  const std::string* in[3] = {&kSmall, &kSmall, &kSmallChanged};
  if (side == 2) in[1] = &kSmallChanged, in[2] = &kSmall;
  in[side] = &hostile;
  const tarnel::rules::Database db{.Version = 1};
  for (auto _ : state) {
    auto r = MergeWithPendingConflicts(*in[0], *in[1], *in[2], db, {});
    if (!r) state.SkipWithError(r.error().message.c_str());
    benchmark::DoNotOptimize(r);
  }
}

void BM_MergeManyAttributes(benchmark::State& state) {
  static const std::string hostile = ManyAttributes();
  Merge(state, hostile);
}

void BM_MergeLongValue(benchmark::State& state) {
  static const std::string hostile = LongValue();
  Merge(state, hostile);
}

void Roundtrip(benchmark::State& state, const std::string& data) {
  for (auto _ : state) {
    auto doc = tarnel::xmltree::Parse(data);
    if (!doc) state.SkipWithError(doc.error().message.c_str());
    auto bytes = (*doc)->Bytes();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_RoundtripManyAttributes(benchmark::State& state) { Roundtrip(state, ManyAttributes()); }
void BM_RoundtripLongValue(benchmark::State& state) { Roundtrip(state, LongValue()); }

// Arg: the side that holds the hostile document (0 base, 1 local, 2 remote).
// Real time: the merge runs on a thread of its own.
BENCHMARK(BM_MergeManyAttributes)->DenseRange(0, 2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeLongValue)->DenseRange(0, 2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundtripManyAttributes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundtripLongValue)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
