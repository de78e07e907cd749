#include "origin.h"

namespace tarnel::window {

bool atOrigin(std::string_view origin, std::string_view uri) {
  if (!uri.starts_with(origin)) return false;
  const std::string_view rest = uri.substr(origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace tarnel::window
