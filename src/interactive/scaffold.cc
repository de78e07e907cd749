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

// Gives the first match in document order, or null. A lexical field compares the name as written,
// prefix included; any other compares namespace and local name, so the prefix does not matter.
const Node* firstMatchingChild(const Node& parent, std::string_view segment, const rules::Field& field) {
  for (const Part& p : parent.Parts) {
    if (p.Kind != PartKind::Element) continue;
    const Node& child = *p.Element();
    const bool match = field.Lexical ? child.LexicalName() == segment
                                     : child.Name().URI == field.Namespace && child.Name().Local == segment;
    if (match) return &child;
  }
  return nullptr;
}

// restorePath's work: the path from the target up to the scope, the
// documents its copies live in until the text is written.
class PathBuilder {
 public:
  // The target and the replacement are kept as references, so both must outlive the builder.
  PathBuilder(const ReviewNode& target, const std::string& replacement, std::unordered_set<const ReviewNode*> path,
              base::Side side, std::function<std::vector<const Node*>(const Node&)> keyNodes)
      : target_(target),
        replacement_(replacement),
        path_(std::move(path)),
        side_(side),
        keyNodes_(std::move(keyNodes)) {}

  // Rebuilds one row and, by recursion, what is needed below it. A null node is a success that
  // means "leave this element out"; a missing source or a text that does not parse is a failure.
  // The keys are the source elements that ancestors need for their IDs.
  Result<Node*> build(const ReviewNode& node, const std::unordered_set<const Node*>& keys) {
    if (&node == &target_) {
      if (replacement_.empty()) return nullptr;
      return parsed(replacement_);
    }
    const Node* source = node.source(side_);
    if (source == nullptr) return Fail("не найден исходный родительский узел");
    // The copy is parsed into a document of its own, so cutting its parts down leaves the input
    // tree as it is.
    auto copy = parsed(standalone(source));
    if (!copy) return copy;
    // Keys add up on the way down because a key path may span levels: for a/b the ancestor asks
    // for both a and b, and b must still be known when a is rebuilt.
    std::unordered_set<const Node*> ownKeys = keys;
    for (const Node* k : keyNodes_(*source)) ownKeys.insert(k);
    std::unordered_map<const Node*, const ReviewNode*> children;
    for (const ReviewNode* child : node.children) {
      // A row holds null for a side without the element. The others all lead to the row, so an
      // element of the chosen side finds it.
      for (const Node* e : child->nodes) {
        if (e != nullptr) children.emplace(e, child);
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
      // Counted before any child is skipped, or later children would pair with the wrong copies.
      elementIndex++;
      auto child = children.find(p.Element());
      const bool onPath = child != children.end() && path_.contains(child->second);
      // Children that are neither on the way to the target nor part of a key are dropped.
      if (!onPath && !ownKeys.contains(p.Element())) continue;
      if (child == children.end()) {
        // A key element without a row of its own stays as copied.
        if (copied != nullptr) parts.push_back(Part::Of(copied));
        continue;
      }
      // A key child with a row is rebuilt too, so it is trimmed to what the keys need and not
      // taken whole.
      auto built = build(*child->second, ownKeys);
      if (!built) return built;
      // The target is being removed, so its parent goes on without it.
      if (*built == nullptr) continue;
      parts.push_back(Part::Of(*built));
    }
    (*copy)->SetParts(parts);
    return *copy;
  }

 private:
  Result<Node*> parsed(const std::string& text) {
    auto doc = xmltree::Parse(text);
    if (!doc) return Fail(doc.error());
    // Each document is held by pointer, so nodes handed out earlier stay valid while the list
    // grows. They live as long as the builder.
    docs_.push_back(std::move(*doc));
    return docs_.back()->Root;
  }

  const ReviewNode& target_;
  const std::string& replacement_;
  std::unordered_set<const ReviewNode*> path_;
  const base::Side side_;
  std::function<std::vector<const Node*>(const Node&)> keyNodes_;
  std::vector<std::unique_ptr<xmltree::Document>> docs_;
};

}  // namespace

// Lists the elements whose presence the element's ID depends on; it is empty unless the rule in
// force identifies by elements. An element shared by two fields is listed twice, which the
// builder's set absorbs.
std::vector<const xmltree::Node*> Session::identityPathNodes(const xmltree::Node& element) const {
  std::vector<const xmltree::Node*> keep;
  const rules::Profile* profile = rules::FindProfile(db, rootURI, rootLocal);
  if (profile == nullptr) return keep;
  const rules::Rule* rule = rules::EffectiveRule(profile, element);
  if (rule == nullptr || rule->Mode != "element") return keep;
  for (const rules::Field& field : rule->Fields) {
    const xmltree::Node* current = &element;
    std::string_view rest = field.Name;
    while (current != nullptr) {
      const size_t slash = rest.find('/');
      const std::string_view segment = rest.substr(0, slash);
      // An attribute sits on an element already kept: a/@id keeps a and stops here.
      if (segment.starts_with("@")) break;
      // When a step has no match the walk ends, and the elements found so far stay listed.
      current = firstMatchingChild(*current, segment, field);
      if (current != nullptr) keep.push_back(current);
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
  }
  return keep;
}

Result<std::string> Session::restorePath(const std::string& scope, const std::string& target,
                                         const std::string& replacement, base::Side side) {
  // The trees may have been dropped since the last merge, so they are loaded before any row's
  // source is used.
  if (auto loaded = loadInputTrees(); !loaded) return Fail(loaded.error());
  const ReviewNode& scopeNode = nodes->at(scope);
  const ReviewNode& targetNode = nodes->at(target);
  std::unordered_set<const ReviewNode*> path;
  // The path takes in both ends, the target and the scope.
  for (const ReviewNode* n = &targetNode; n != nullptr; n = n->parent) {
    path.insert(n);
    if (n == &scopeNode) break;
  }
  PathBuilder builder(targetNode, replacement, std::move(path), side,
                      [&](const xmltree::Node& e) { return identityPathNodes(e); });
  // The result points into the builder's documents, so the text is made while the builder still
  // exists.
  auto built = builder.build(scopeNode, {});
  if (!built) return Fail(built.error());
  // Scope and target are the same row and the replacement is empty, so nothing is left to write.
  if (*built == nullptr) return std::string();
  return (*built)->XML();
}

}  // namespace tarnel::interactive
