// What the benchmark programs share outside the measured code: stopping on
// a failure of their own set-up, writing the generated files, and the
// options of a session over them.
#pragma once

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "interactive/options.h"
#include "keyed_catalog.h"
#include "rules/write.h"

namespace bench_files {

[[noreturn]] inline void die(const std::string& message) {
  std::cerr << message << "\n";
  std::exit(2);
}

inline void write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.good()) die("cannot write " + path);
}

// writeMergeFolder writes the three versions and the rules of one merge
// into dir, which exists: base.xml, local.xml, remote.xml and rules.xml.
inline void writeMergeFolder(const std::string& dir, const keyed_catalog::Triple& t,
                             const tarnel::rules::Database& db) {
  auto rules = tarnel::rules::Serialize(db);
  if (!rules) die(rules.error().message);
  write(dir + "/base.xml", t.base);
  write(dir + "/local.xml", t.local);
  write(dir + "/remote.xml", t.remote);
  write(dir + "/rules.xml", *rules);
}

// The options of a merge session over the files writeMergeFolder wrote,
// with out.xml as the output.
inline tarnel::interactive::Options mergeOptions(const std::string& dir) {
  tarnel::interactive::Options options;
  options.Mode = "merge";
  options.Rules = dir + "/rules.xml";
  options.Base = dir + "/base.xml";
  options.Local = dir + "/local.xml";
  options.Remote = dir + "/remote.xml";
  options.Output = dir + "/out.xml";
  return options;
}

}  // namespace bench_files
