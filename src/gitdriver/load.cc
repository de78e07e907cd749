// Loading a policy: the lossless parser first, so that a policy obeys the same
// well-formedness rules as the documents it governs (no DTD, declared
// namespaces, one root), then the records are read from the parsed tree.
#include <cerrno>
#include <charconv>

#include "base/files.h"
#include "base/quote.h"
#include "gitdriver/policy.h"
#include "xmltree/parse.h"

namespace tarnel::gitdriver {

namespace {

using xmltree::Node;

// Elements are recognised by their local name, whatever their namespace, so
// that a default namespace on the root does not hide the whole policy.
std::vector<const Node*> childrenNamed(const Node& parent, std::string_view local) {
  std::vector<const Node*> found;
  for (const Node* child : parent.Children()) {
    if (child->Name().Local == local) found.push_back(child);
  }
  return found;
}

// The texts of every parent > child element, in document order, across all
// parents of that name.
std::vector<std::string> textsOf(const Node& root, std::string_view parent, std::string_view child) {
  std::vector<std::string> texts;
  for (const Node* list : childrenNamed(root, parent)) {
    for (const Node* item : childrenNamed(*list, child)) texts.push_back(item->DirectText());
  }
  return texts;
}

std::optional<std::string_view> plainAttribute(const Node& node, std::string_view local) {
  return node.Attribute(xmltree::Name{"", local});
}

Result<int> readVersion(const Node& root) {
  const auto value = plainAttribute(root, "version");
  if (!value) return 0;
  std::string_view text = *value;
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  if (text.empty()) return 0;
  if (text.front() == '+') text.remove_prefix(1);
  int version = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), version);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
    return Fail("merge policy version " + base::Quote(*value) + " is not an integer");
  }
  return version;
}

Result<Policy> readPolicy(const xmltree::Document& doc) {
  if (doc.Format.Encoding != "UTF-8") {
    return Fail("merge policy must be encoded in UTF-8, not " + doc.Format.Encoding);
  }
  const Node& root = *doc.Root;
  Policy policy;
  policy.RootName = std::string(root.Name().Local);
  if (root.Name().Local != "merge-policy") {
    return Fail("merge policy root element must be \"merge-policy\", not " + base::Quote(root.LexicalName()));
  }
  auto version = readVersion(root);
  if (!version) return Fail(version.error());
  policy.Version = *version;
  for (const Node* supplier : childrenNamed(root, "supplier")) {
    // A later supplier element's attribute overrides an earlier one.
    if (const auto branch = plainAttribute(*supplier, "branch")) {
      policy.Supplier.Branch = std::string(*branch);
    }
    for (const Node* branch : childrenNamed(*supplier, "branch")) {
      policy.Supplier.Branches.push_back(branch->DirectText());
    }
  }
  policy.Files = textsOf(root, "eligible-files", "file");
  policy.KeepLocalFiles = textsOf(root, "keep-local-files", "file");
  for (const Node* list : childrenNamed(root, "eligible-changes")) {
    for (const Node* change : childrenNamed(*list, "change")) {
      Change c;
      for (const Node* attribute : childrenNamed(*change, "attribute")) {
        c.Attributes.push_back(Attribute{std::string(plainAttribute(*attribute, "name").value_or(""))});
      }
      policy.Changes.push_back(std::move(c));
    }
  }
  policy.RemotePaths = textsOf(root, "prefer-remote-paths", "contains");
  return policy;
}

}  // namespace

Result<Policy> Load(const std::string& path) {
  auto data = base::ReadFile(path);
  if (!data) return Fail(data.error());
  auto doc = xmltree::ParseSettings(*data);
  if (!doc) return Fail(Wrap("merge policy: ", doc.error()));
  auto policy = readPolicy(**doc);
  if (!policy) return Fail(policy.error());
  if (auto valid = policy->Validate(); !valid) return Fail(valid.error());
  return policy;
}

}  // namespace tarnel::gitdriver
