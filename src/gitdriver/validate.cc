// The rules a policy must satisfy before anything is decided with it.
#include <set>

#include "base/quote.h"
#include "gitdriver/policy.h"

namespace tarnel::gitdriver {

namespace {

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// A short branch name that git would accept as refs/heads/<name> and that
// cannot be read as an option or a revision expression.
bool validBranchName(std::string_view name) {
  if (name.empty() || name.front() == '-' || name.back() == '.') return false;
  if (name.find_first_of(" ~^:?*[\\\t\r\n") != std::string_view::npos) return false;
  if (name.find("..") != std::string_view::npos || name.find("@{") != std::string_view::npos) return false;
  size_t start = 0;
  for (;;) {
    const size_t slash = name.find('/', start);
    const std::string_view part =
        name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part.front() == '.' || endsWith(part, ".lock")) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

bool exactBaseName(std::string_view entry) {
  return !entry.empty() && entry.find_first_of("/\\*?") == std::string_view::npos;
}

// attributeName: ^[A-Za-z_][A-Za-z0-9_.-]*$, checked by hand because the
// standard regex engine recurses per character and a long name would exhaust
// the stack.
bool attributeName(std::string_view name) {
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (name.empty() || !letter(name.front())) return false;
  for (char c : name.substr(1)) {
    if (!letter(c) && !digit(c) && c != '.' && c != '-') return false;
  }
  return true;
}

}  // namespace

Result<void> Policy::Validate() const {
  if (Version != 1) return Fail("unsupported merge policy version " + std::to_string(Version));
  const std::vector<std::string> branches = SupplierBranches();
  if (branches.empty()) return Fail("at least one supplier branch is required");
  std::set<std::string> seen;
  for (const std::string& branch : branches) {
    if (!seen.insert(branch).second) return Fail("duplicate supplier branch " + base::Quote(branch));
    if (!validBranchName(branch)) return Fail("invalid supplier branch " + base::Quote(branch));
  }
  for (const auto* list : {&Files, &KeepLocalFiles}) {
    for (const std::string& entry : *list) {
      if (!exactBaseName(entry)) return Fail("eligible file must be an exact basename: " + base::Quote(entry));
    }
  }
  for (const Change& change : Changes) {
    if (change.Attributes.empty()) return Fail("empty eligible change");
    std::set<std::string> names;
    for (const Attribute& attribute : change.Attributes) {
      if (!attributeName(attribute.Name) || !names.insert(attribute.Name).second) {
        return Fail("invalid or duplicate attribute " + base::Quote(attribute.Name));
      }
    }
  }
  for (const std::string& fragment : RemotePaths) {
    if (fragment.empty()) return Fail("empty path condition matches every file");
  }
  return {};
}

}  // namespace tarnel::gitdriver
