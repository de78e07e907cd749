// What an interrupted or failed write may leave behind: the atomic write's
// temporary files are named ".tarnel-..." in the target's folder.
#pragma once

#include <dirent.h>

#include <string>

namespace tarnel::testing {

inline bool HasTemporaries(const std::string& folder) {
  DIR* d = opendir(folder.c_str());
  if (d == nullptr) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    if (std::string(e->d_name).starts_with(".tarnel-")) found = true;
  }
  closedir(d);
  return found;
}

}  // namespace tarnel::testing
