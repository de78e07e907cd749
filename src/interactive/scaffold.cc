// Path scaffolding: rebuilding, from one of the inputs, the ancestors of a
// decided node that the result lacks, only as far as the way down and the
// ancestors' node IDs need.
#include <functional>
#include <unordered_set>

#include "interactive/session.h"
#include "interactive/standalone.h"
#include "rules/effective.h"
#include "xmltree/parse.h"

namespace tarnel::interactive {

namespace {

using xmltree::Node;
using xmltree::Part;
using xmltree::PartKind;

const Node* firstMatchingChild(const Node& parent, std::string_view segment, const rules::Field& field) {
  for (const Part& p : parent.Parts) {
    if (p.Kind != PartKind::Element) continue;
    const Node& child = *p.Element;
    const bool match =
        field.Lexical ? child.LexicalName == segment : child.Name.URI == field.Namespace && child.Name.Local == segment;
    if (match) return &child;
  }
  return nullptr;
}

// restorePath's work: the path from the target up to the scope, the
// documents its copies live in until the text is written.
class PathBuilder {
 public:
  PathBuilder(const std::unordered_map<std::string, ReviewNode>& nodes, const std::string& target,
              const std::string& replacement, std::unordered_set<std::string> path,
              std::function<const Node*(const std::string&)> source,
              std::function<std::vector<const Node*>(const Node&)> keyNodes)
      : nodes_(nodes),
        target_(target),
        replacement_(replacement),
        path_(std::move(path)),
        source_(std::move(source)),
        keyNodes_(std::move(keyNodes)) {}

  Result<Node*> build(const std::string& id, const std::unordered_set<const Node*>& keys) {
    if (id == target_) {
      if (replacement_.empty()) return nullptr;
      return parsed(replacement_);
    }
    const Node* source = source_(id);
    if (source == nullptr) return Fail("не найден исходный родительский узел");
    auto copy = parsed(standalone(source));
    if (!copy) return copy;
    std::unordered_set<const Node*> ownKeys = keys;
    for (const Node* k : keyNodes_(*source)) ownKeys.insert(k);
    std::unordered_map<const Node*, const std::string*> childIDs;
    for (const std::string& child : nodes_.at(id).row.Children) {
      for (const Node* e : nodes_.at(child).nodes) {
        if (e != nullptr) childIDs.emplace(e, &child);
      }
    }
    // The copy's children pair with the source's by position; the other
    // parts are taken from the source, whose document outlives the text.
    const std::vector<Node*> copiedChildren = (*copy)->Children();
    size_t elementIndex = 0;
    std::vector<Part> parts;
    for (const Part& p : source->Parts) {
      if (p.Kind != PartKind::Element) {
        parts.push_back(p);
        continue;
      }
      Node* copied = elementIndex < copiedChildren.size() ? copiedChildren[elementIndex] : nullptr;
      elementIndex++;
      auto childID = childIDs.find(p.Element);
      const bool onPath = childID != childIDs.end() && path_.contains(*childID->second);
      if (!onPath && !ownKeys.contains(p.Element)) continue;
      if (childID == childIDs.end()) {
        // A key element without a row of its own stays as copied.
        if (copied != nullptr) parts.push_back(Part{PartKind::Element, copied, {}, {}});
        continue;
      }
      auto child = build(*childID->second, ownKeys);
      if (!child) return child;
      if (*child == nullptr) continue;
      parts.push_back(Part{PartKind::Element, *child, {}, {}});
    }
    (*copy)->SetParts(parts);
    return *copy;
  }

 private:
  Result<Node*> parsed(const std::string& text) {
    auto doc = xmltree::Parse(text);
    if (!doc) return Fail(doc.error());
    docs_.push_back(std::move(*doc));
    return docs_.back()->Root;
  }

  const std::unordered_map<std::string, ReviewNode>& nodes_;
  const std::string& target_;
  const std::string& replacement_;
  std::unordered_set<std::string> path_;
  std::function<const Node*(const std::string&)> source_;
  std::function<std::vector<const Node*>(const Node&)> keyNodes_;
  std::vector<std::unique_ptr<xmltree::Document>> docs_;
};

}  // namespace

const Node* Session::sourceNode(const std::string& id, int side) const {
  auto it = nodes->find(id);
  if (it == nodes->end()) return nullptr;
  const std::array<const xmltree::Node*, 3>& n = it->second.nodes;
  if (n[static_cast<size_t>(side)] != nullptr) return n[static_cast<size_t>(side)];
  for (int s : {1, 2, 0}) {
    if (n[static_cast<size_t>(s)] != nullptr) return n[static_cast<size_t>(s)];
  }
  return nullptr;
}

std::vector<const xmltree::Node*> Session::identityPathNodes(const xmltree::Node& element) const {
  std::vector<const xmltree::Node*> keep;
  const xmltree::Node& root = *docs[0]->Root;
  const rules::Profile* profile = rules::FindProfile(db, root.Name.URI, root.Name.Local);
  if (profile == nullptr) return keep;
  const rules::Rule* rule = rules::EffectiveRule(profile, element);
  if (rule == nullptr || rule->Mode != "element") return keep;
  for (const rules::Field& field : rule->Fields) {
    const xmltree::Node* current = &element;
    std::string_view rest = field.Name;
    while (current != nullptr) {
      const size_t slash = rest.find('/');
      const std::string_view segment = rest.substr(0, slash);
      if (segment.starts_with("@")) break;
      current = firstMatchingChild(*current, segment, field);
      if (current != nullptr) keep.push_back(current);
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
  }
  return keep;
}

Result<std::string> Session::restorePath(const std::string& scope, const std::string& target,
                                         const std::string& replacement, int side) {
  std::unordered_set<std::string> path;
  for (std::string id = target;;) {
    path.insert(id);
    auto it = nodes->find(id);
    if (id == scope || it == nodes->end() || it->second.row.Parent.empty()) break;
    id = it->second.row.Parent;
  }
  PathBuilder builder(
      *nodes, target, replacement, std::move(path), [&](const std::string& id) { return sourceNode(id, side); },
      [&](const xmltree::Node& e) { return identityPathNodes(e); });
  auto built = builder.build(scope, {});
  if (!built) return Fail(built.error());
  if (*built == nullptr) return std::string();
  return (*built)->XML();
}

}  // namespace tarnel::interactive
