// The documents of the text view benchmark (bench/text_review.sh): writes the
// generated keyed document (about 5 MB per version, about 150 000 lines,
// 100 items that both sides change differently) with its rules into a folder.
//
//   text_review_bench FOLDER
#include <string>

#include "bench_files.h"
#include "keyed_catalog.h"
#include "rules/write.h"

int main(int argc, char** argv) {
  if (argc != 2) bench_files::die("usage: text_review_bench FOLDER");
  const std::string dir = argv[1];
  const keyed_catalog::Triple t = keyed_catalog::generate(4, 0, 100);
  auto rulesText = tarnel::rules::Serialize(keyed_catalog::rulesDB());
  if (!rulesText) bench_files::die(rulesText.error().message);
  bench_files::write(dir + "/base.xml", t.base);
  bench_files::write(dir + "/local.xml", t.local);
  bench_files::write(dir + "/remote.xml", t.remote);
  bench_files::write(dir + "/rules.xml", *rulesText);
  return 0;
}
