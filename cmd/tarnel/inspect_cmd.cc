#include <functional>

#include "base/files.h"
#include "base/json.h"
#include "commands.h"
#include "xmltree/parse.h"

namespace tarnel::cmd {

namespace {

struct TreeCounts {
  int64_t elements = 0;
  int depth = 0;
};

// The tree is at most kMaxDepth deep, so recursion is bounded.
void Count(const xmltree::Node& node, int depth, TreeCounts& counts) {
  ++counts.elements;
  if (depth > counts.depth) counts.depth = depth;
  for (const xmltree::Part& part : node.Parts) {
    if (part.Kind == xmltree::PartKind::Element) Count(*part.Element, depth + 1, counts);
  }
}

}  // namespace

int RunInspect(const Args& args, std::ostream& out, std::ostream& err) {
  if (args.size() != 1) {
    err << "inspect requires one XML file\n";
    return 2;
  }
  auto data = base::ReadFile(args[0]);
  if (!data) {
    err << data.error().message << "\n";
    return 2;
  }
  auto doc = xmltree::Parse(*data);
  if (!doc) {
    err << doc.error().message << "\n";
    return 2;
  }
  TreeCounts counts;
  Count(*(*doc)->Root, 1, counts);
  base::Json summary = base::Json::object();
  summary["Root"] = (*doc)->Root->Name.String();
  summary["Encoding"] = (*doc)->Format.Encoding;
  summary["BOM"] = !(*doc)->Format.BOM.empty();
  summary["Bytes"] = data->size();
  summary["Elements"] = counts.elements;
  summary["Depth"] = counts.depth;
  out << base::DumpJSON(summary, 2) << "\n";
  return 0;
}

}  // namespace tarnel::cmd
