/*
 * Derives from a policy the list of supplier branches and the answer whether a path names an
 * eligible file, for which the path is first reduced to its last element.
 */
#include "gitdriver/policy.h"

#include <algorithm>

namespace tarnel::gitdriver {

std::vector<std::string> Policy::SupplierBranches() const {
  std::vector<std::string> branches = Supplier.Branches;
  if (!Supplier.Branch.empty()) branches.push_back(Supplier.Branch);
  return branches;
}

std::string BaseName(std::string_view path) {
  std::string p(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  if (p.empty()) return ".";
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // A path made only of separators ends up here; the cut below would turn it into an empty name.
  if (p == "/") return p;
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool Policy::EligibleFile(std::string_view path) const {
  const std::string name = BaseName(path);
  return std::find(Files.begin(), Files.end(), name) != Files.end();
}

}  // namespace tarnel::gitdriver
