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

int main(int argc, char** argv) {
  if (argc != 2) bench_files::die("usage: text_review_bench FOLDER");
  const std::string dir = argv[1];
  const tarnel::rules::Database db = keyed_catalog::rulesDB();
  const keyed_catalog::Triple scattered = keyed_catalog::generate(4, 0, 100);
  std::filesystem::create_directories(dir + "/scattered");
  bench_files::writeMergeFolder(dir + "/scattered", scattered, db);

  keyed_catalog::Triple sparse{scattered.base, scattered.base, scattered.base};
  const std::string from = "status=\"active\"";
  const size_t at = sparse.local.find(from, sparse.local.size() / 2);
  if (at == std::string::npos) bench_files::die("no item to change");
  sparse.local.replace(at, from.size(), "status=\"sold-out\"");
  std::filesystem::create_directories(dir + "/sparse");
  bench_files::writeMergeFolder(dir + "/sparse", sparse, db);
  return 0;
}
