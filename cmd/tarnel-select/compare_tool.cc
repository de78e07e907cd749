#include "compare_tool.h"

#include <string_view>

namespace tarnel::selector {

namespace {

std::string_view executableName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<std::string> compareToolArgv(const std::string& tool, const MergeFiles& f) {
  const std::string_view name = executableName(tool);
  if (name == "meld") return {tool, "--output", f.output, f.local, f.base, f.remote};
  if (name == "kdiff3") return {tool, f.base, f.local, f.remote, "-o", f.output};
  if (name == "bcompare") return {tool, f.local, f.remote, f.base, "-mergeoutput=" + f.output};
  if (name == "vimdiff") return {tool, "-f", "-c", "4wincmd w | wincmd J", f.local, f.base, f.remote, f.output};
  return {tool, "/merge", "/wait", "/a2", "/3", f.local, f.base, f.remote, f.output};
}

}  // namespace tarnel::selector
