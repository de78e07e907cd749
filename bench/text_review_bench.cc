// The documents of the text view benchmark (bench/text_review.sh), each with
// its rules in a folder of its own:
//   FOLDER/scattered  the generated keyed document (about 5 MB and 63 000
//                     lines per version) with thousands of scattered edits
//                     and 100 items both sides change differently;
//   FOLDER/sparse     its base with one attribute changed by local, so that
//                     the whole text is two long unchanged runs.
//
//   text_review_bench FOLDER
#include <filesystem>
#include <string>

#include "bench_files.h"
#include "keyed_catalog.h"
#include "rules/write.h"

namespace {

void writeFolder(const std::string& dir, const keyed_catalog::Triple& t, const std::string& rules) {
  std::filesystem::create_directories(dir);
  bench_files::write(dir + "/base.xml", t.base);
  bench_files::write(dir + "/local.xml", t.local);
  bench_files::write(dir + "/remote.xml", t.remote);
  bench_files::write(dir + "/rules.xml", rules);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) bench_files::die("usage: text_review_bench FOLDER");
  const std::string dir = argv[1];
  auto rules = tarnel::rules::Serialize(keyed_catalog::rulesDB());
  if (!rules) bench_files::die(rules.error().message);
  const keyed_catalog::Triple scattered = keyed_catalog::generate(4, 0, 100);
  writeFolder(dir + "/scattered", scattered, *rules);

  keyed_catalog::Triple sparse{scattered.base, scattered.base, scattered.base};
  const std::string from = "status=\"active\"";
  const size_t at = sparse.local.find(from, sparse.local.size() / 2);
  if (at == std::string::npos) bench_files::die("no item to change");
  sparse.local.replace(at, from.size(), "status=\"sold-out\"");
  writeFolder(dir + "/sparse", sparse, *rules);
  return 0;
}
