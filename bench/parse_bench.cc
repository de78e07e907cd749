// Throughput of Parse and of Bytes on large generated documents, UTF-8 and
// windows-1251, and the peak memory of Parse per input byte ("peak/byte",
// measured in a child process). With --write_documents=DIR the program
// instead writes the documents to DIR (for the whole-process comparisons of
// bench/parse.sh): doc-utf8.xml and doc-1251.xml (a dense catalogue, about
// 50 MB each), doc-resources.xml (a 50 MB resource file of ordinary
// density), doc-100mb.xml (the catalogue at 100 MB) and doc-small.xml (3
// million elements of about 10 bytes each, 30 MB). BM_TreeMemory reports
// what a parsed tree of a merge's keyed catalogue holds, per byte of its text.
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "base/memory.h"
#include "keyed_catalog.h"
#include "xmltree/encoding.h"
#include "xmltree/parse.h"

namespace {

using tarnel::xmltree::Parse;
using tarnel::xmltree::ParseBorrowed;

// A catalogue several levels deep with attributes, namespaces, references,
// comments and text; the same shape in both encodings.
std::string Generate(size_t targetBytes, bool cyrillic) {
  std::string s;
  s.reserve(targetBytes + 4096);
  s +=
      cyrillic ? "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n" : "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  s += "<catalog xmlns=\"urn:bench:catalog\" xmlns:x=\"urn:bench:extra\" version=\"3\">\n";
  const std::string word = cyrillic ? "\xF2\xEE\xE2\xE0\xF0" : "product";                          // товар
  const std::string text = cyrillic ? "\xCE\xEF\xE8\xF1\xE0\xED\xE8\xE5 \xF2\xEE\xE2\xE0\xF0\xE0"  // Описание товара
                                    : "Description of the product";
  size_t section = 0, item = 0;
  while (s.size() < targetBytes) {
    ++section;
    s += "  <section id=\"s" + std::to_string(section) + "\" title='Section " + std::to_string(section) + "'>\n";
    s += "    <!-- section " + std::to_string(section) + " -->\n";
    for (int i = 0; i < 40; ++i) {
      ++item;
      const std::string n = std::to_string(item);
      s += "    <item id=\"i" + n + "\" x:kind=\"" + word + "\" price=\"" + std::to_string(item % 997) + ".50\">\n";
      s += "      <name>" + word + " &amp; " + n + "</name>\n";
      s += "      <description lang=\"en\">" + text + " " + n + ", &lt;special&gt; &#169; edition</description>\n";
      s += "      <tags><tag>t" + std::to_string(item % 13) + "</tag><tag>" + word + "</tag><x:flag/></tags>\n";
      s += "      <stock warehouse=\"w" + std::to_string(item % 7) + "\" count=\"" + std::to_string(item % 100) +
           "\"/>\n";
      s += "    </item>\n";
    }
    s += "  </section>\n";
  }
  s += "</catalog>\n";
  return s;
}

// A resource file of the kind found in application repositories: one
// element per line with a name attribute and a sentence of text, and now
// and then a group with items. About half as many nodes per byte as the
// catalogue.
std::string GenerateResources(size_t targetBytes) {
  std::string s;
  s.reserve(targetBytes + 4096);
  s += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<resources xmlns:tools=\"http://schemas.android.com/tools\">\n";
  size_t n = 0;
  while (s.size() < targetBytes) {
    ++n;
    const std::string k = std::to_string(n);
    if (n % 25 == 0) {
      s += "    <plurals name=\"items_" + k + "\">\n";
      s += "        <item quantity=\"one\">%d item in folder " + k + "</item>\n";
      s += "        <item quantity=\"other\">%d items in folder " + k + "</item>\n";
      s += "    </plurals>\n";
    } else if (n % 10 == 0) {
      s += "    <!-- Settings screen, group " + k + " -->\n";
    } else {
      s += "    <string name=\"setting_title_" + k + "\">Show the preview of message " + k +
           " when the screen is locked &amp; the device is idle</string>\n";
    }
  }
  s += "</resources>\n";
  return s;
}

// The worst case for the tree's own memory: elements so small that the
// nodes and parts outweigh the text many times. One element of about 10
// bytes per line: "\n <e>7</e>".
std::string GenerateSmallElements(size_t targetBytes) {
  std::string s;
  s.reserve(targetBytes + 4096);
  s += "<?xml version=\"1.0\"?>\n<list>";
  for (size_t n = 0; s.size() < targetBytes; ++n) {
    s += "\n <e>";
    s += static_cast<char>('0' + n % 10);
    s += "</e>";
  }
  s += "\n</list>\n";
  return s;
}

enum Scenario { kCatalogue, kCatalogue1251, kSmallElements };

const std::string& Document(int scenario) {
  static const std::string utf8 = Generate(50u << 20, false);
  static const std::string cp1251 = Generate(50u << 20, true);
  static const std::string small = GenerateSmallElements(30'000'000);
  switch (scenario) {
    case kCatalogue1251:
      return cp1251;
    case kSmallElements:
      return small;
    default:
      return utf8;
  }
}

const char* Label(int scenario) {
  switch (scenario) {
    case kCatalogue1251:
      return "windows-1251";
    case kSmallElements:
      return "small elements";
    default:
      return "UTF-8";
  }
}

size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// The peak memory that one Parse of data adds, per input byte, or -1 when
// it cannot be measured. A child process parses, so that the benchmark's
// own buffers and earlier runs do not count; its peak starts at what it
// shares with this process.
double ParsePeakPerByte(const std::string& data) {
  const size_t before = ResidentBytes();
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) _exit(Parse(data).has_value() ? 0 : 1);
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  const double peak = static_cast<double>(usage.ru_maxrss) * 1024;
  return (peak - static_cast<double>(before)) / static_cast<double>(data.size());
}

void BM_Parse(benchmark::State& state) {
  const std::string& data = Document(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto doc = Parse(data);
    if (!doc) state.SkipWithError(doc.error().message.c_str());
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
  state.SetLabel(Label(static_cast<int>(state.range(0))));
  state.counters["peak/byte"] = ParsePeakPerByte(data);
}
BENCHMARK(BM_Parse)
    ->Arg(kCatalogue)
    ->Arg(kCatalogue1251)
    ->Arg(kSmallElements)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_Bytes(benchmark::State& state) {
  const std::string& data = Document(static_cast<int>(state.range(0)));
  auto doc = Parse(data);
  if (!doc) {
    state.SkipWithError(doc.error().message.c_str());
    return;
  }
  for (auto _ : state) {
    auto bytes = (*doc)->Bytes();
    if (!bytes || bytes->size() != data.size()) state.SkipWithError("round trip changed the document");
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
  state.SetLabel(Label(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_Bytes)->Arg(kCatalogue)->Arg(kCatalogue1251)->Unit(benchmark::kMillisecond)->Iterations(3);

// The heap in use: the C library's small blocks and mapped regions.
size_t HeapBytes() {
  tarnel::base::ReleaseFreeMemory();
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// The memory one parsed tree holds as long as it lives, per byte of its
// text: heap (what the tree took, touched or not) and resident (what it
// touched), after the parse's own working storage is given back. The
// document is a version of the merge benchmarks' keyed catalogue (4.3 MB),
// of the size the interactive session holds several of at once; Parse
// holds a copy of the text, ParseBorrowed views the caller's.
void BM_TreeMemory(benchmark::State& state) {
  static const std::string text = keyed_catalog::generate(4, 0, 100).local;
  const bool borrowed = state.range(0) != 0;
  double heap = 0, resident = 0;
  for (auto _ : state) {
    const size_t heapBefore = HeapBytes();
    const size_t residentBefore = ResidentBytes();
    auto doc = borrowed ? ParseBorrowed(text) : Parse(text);
    if (!doc) state.SkipWithError(doc.error().message.c_str());
    heap = static_cast<double>(HeapBytes() - heapBefore) / static_cast<double>(text.size());
    resident =
        (static_cast<double>(ResidentBytes()) - static_cast<double>(residentBefore)) / static_cast<double>(text.size());
  }
  state.SetLabel(borrowed ? "keyed catalogue, borrowed" : "keyed catalogue");
  state.counters["heap/byte"] = heap;
  state.counters["resident/byte"] = resident;
}
BENCHMARK(BM_TreeMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

bool WriteFile(const std::string& path, const std::string& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr std::string_view kWrite = "--write_documents=";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!arg.starts_with(kWrite)) continue;
    const std::string dir(arg.substr(kWrite.size()));
    const bool ok = WriteFile(dir + "/doc-utf8.xml", Generate(50u << 20, false)) &&
                    WriteFile(dir + "/doc-1251.xml", Generate(50u << 20, true)) &&
                    WriteFile(dir + "/doc-resources.xml", GenerateResources(50u << 20)) &&
                    WriteFile(dir + "/doc-100mb.xml", Generate(100u << 20, false)) &&
                    WriteFile(dir + "/doc-small.xml", GenerateSmallElements(30'000'000));
    if (!ok) std::perror(dir.c_str());
    return ok ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
