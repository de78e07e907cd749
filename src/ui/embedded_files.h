// The page assets compiled into the program: the files of the assets folder
// by name, generated at build time by embed_assets.cmake. Nothing is read
// from disk when a page is served.
#pragma once

#include <string_view>
#include <vector>

namespace tarnel::ui {

struct EmbeddedFile {
  std::string_view Name;  // file name inside the assets folder
  std::string_view Data;  // its bytes
};

// In ascending order of name.
const std::vector<EmbeddedFile>& EmbeddedFiles();

}  // namespace tarnel::ui
