#include <algorithm>

#include "base/files.h"
#include "base/json.h"
#include "commands.h"
#include "xmltree/parse.h"

namespace tarnel::cmd {

namespace {

// The summary is gathered while the document is read, keeping no tree: a
// file of millions of small elements is inspected in little more memory
// than its own bytes.
class Summary : public xmltree::ElementVisitor {
 public:
  void Start(const xmltree::Node& element) override {
    if (elements == 0) {
      root = element.Name().String();
      format = element.owner()->Format;
    }
    ++elements;
    ++open_;
    depth = std::max(depth, open_);
  }
  void End() override { --open_; }

  std::string root;
  xmltree::Format format;
  int64_t elements = 0;
  int depth = 0;

 private:
  int open_ = 0;
};

}  // namespace

int RunInspect(const Args& args, std::ostream& out, std::ostream& err) {
  if (args.size() != 1) {
    err << "inspect requires one XML file\n";
    return 2;
  }
  WorkingOn("inspect", args[0]);
  auto data = base::ReadFile(args[0], CheckedHead());
  if (!data) {
    err << data.error().message << "\n";
    return 2;
  }
  Summary summary;
  if (auto read = xmltree::Scan(*data, summary); !read) {
    err << read.error().message << "\n";
    return 2;
  }
  base::Json json = base::Json::object();
  json["Root"] = summary.root;
  json["Encoding"] = summary.format.Encoding;
  json["BOM"] = !summary.format.BOM.empty();
  json["Bytes"] = data->size();
  json["Elements"] = summary.elements;
  json["Depth"] = summary.depth;
  out << base::DumpJSON(json, 2) << "\n";
  return 0;
}

}  // namespace tarnel::cmd
