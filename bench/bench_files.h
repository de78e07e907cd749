// What the benchmark programs share outside the measured code: stopping on
// a failure of their own set-up, and writing the generated files.
#pragma once

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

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

}  // namespace bench_files
