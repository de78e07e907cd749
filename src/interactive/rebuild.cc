#include "interactive/rebuild.h"

#include "interactive/standalone.h"
#include "xmltree/parse.h"
#include "xmltree/walk.h"

namespace tarnel::interactive {

namespace {

using xmltree::Node;
using xmltree::Part;
using xmltree::PartKind;

class SideRebuild {
 public:
  SideRebuild(RebuildPlan& plan, int side, const xmltree::Document& sessionDoc, xmltree::Document& fresh)
      : plan_(plan), side_(side), fresh_(fresh) {
    // Both documents are parses of the same bytes, so their elements are
    // numbered alike: the clone of a session element is the fresh element
    // with its number.
    freshByNumber_.resize(fresh.NodesMade());
    xmltree::WalkPreOrder(*fresh.Root, [&](Node& e, int32_t, int) { freshByNumber_[e.Number] = &e; });
    sessionIDs_.resize(sessionDoc.NodesMade());
    for (const auto& [id, node] : plan.nodes) {
      if (const Node* e = node.nodes[static_cast<size_t>(side)]) sessionIDs_[e->Number] = &id;
    }
  }

  Result<Node*> build(const std::string& id) {
    if (auto d = plan_.decisions.find(id); d != plan_.decisions.end()) return decided(d->second->XML);
    const ReviewNode& node = plan_.nodes.at(id);
    Node* element = clone(node.nodes[static_cast<size_t>(side_)]);
    if (element == nullptr || minimal(id)) element = fallback(id);
    if (plan_.needed.contains(id) && (element == nullptr || (!plan_.initialCenter.contains(id) && !minimal(id)))) {
      auto scaffolded = scaffold(id);
      if (!scaffolded) return scaffolded;
      element = *scaffolded;
    }
    if (element == nullptr) return nullptr;
    // Below an element of this side's own that no decision needs, nothing
    // changes: no decision, no needed child, no scaffold copy lies there.
    if (!plan_.needed.contains(id) && element == clone(node.nodes[static_cast<size_t>(side_)])) return element;
    if (auto r = rebuildChildren(id, node, *element); !r) return Fail(r.error());
    return element;
  }

 private:
  Result<Node*> decided(const std::string& xml) {
    if (xml.empty()) return nullptr;
    auto doc = xmltree::Parse(xml);
    if (!doc) return Fail(doc.error());
    return fresh_.Import(*(*doc)->Root);
  }

  Node* clone(const Node* sessionElement) const {
    return sessionElement == nullptr ? nullptr : freshByNumber_[sessionElement->Number];
  }

  bool minimal(const std::string& id) const {
    auto it = minimal_.find(id);
    return it != minimal_.end() && it->second;
  }

  Node* fallback(const std::string& id) const {
    auto it = fallback_.find(id);
    return it == fallback_.end() ? nullptr : it->second;
  }

  // The element of this side's document that stands for child id.
  Node* standsFor(const std::string& id) const {
    if (minimal(id)) return fallback(id);
    if (Node* c = clone(plan_.nodes.at(id).nodes[static_cast<size_t>(side_)])) return c;
    return fallback(id);
  }

  // The node ID an element of the tree being rebuilt was made for.
  const std::string* idOf(const Node* e) const {
    if (e->owner == &fresh_ && e->Number < freshByNumber_.size() && freshByNumber_[e->Number] == e) {
      return sessionIDs_[e->Number];
    }
    auto it = copyIDs_.find(e);
    return it == copyIDs_.end() ? nullptr : it->second;
  }

  // A copy of the first result's element, or of an input's, to stand where
  // this side lacks the element or differs from the first result.
  Result<Node*> scaffold(const std::string& id) {
    const Node* seed = nullptr;
    const bool fromResult = plan_.initialCenter.contains(id);
    if (fromResult) {
      seed = plan_.initialCenter.at(id);
    } else if (auto preferred = plan_.preferred.find(id); preferred != plan_.preferred.end()) {
      seed = plan_.sourceNode(id, preferred->second);
    }
    if (seed == nullptr) return Fail("не найден исходный родительский узел");
    auto doc = xmltree::Parse(standalone(seed));
    if (!doc) return Fail(doc.error());
    Node* copy = (*doc)->Root;
    copies_.push_back(std::move(*doc));
    // Declarations the standalone text added only to resolve prefixes go:
    // the copy carries the seed's own attributes.
    std::vector<xmltree::Name> added;
    for (const xmltree::Attribute& a : copy->Attributes) {
      if (xmltree::IsNamespaceDeclaration(a) && !seed->Attribute(a.Name)) added.push_back(a.Name);
    }
    for (const xmltree::Name& name : added) copy->ReplaceAttribute(name, nullptr);
    pairWithSeed(*seed, *copy, !fromResult);
    return copy;
  }

  void pairWithSeed(const Node& seed, Node& copy, bool prune) {
    std::vector<std::pair<const Node*, Node*>> stack{{&seed, &copy}};
    while (!stack.empty()) {
      auto [s, c] = stack.back();
      stack.pop_back();
      if (const std::string* id = plan_.centerID(s)) {
        fallback_[*id] = c;
        minimal_[*id] = prune;
        copyIDs_[c] = id;
        if (prune) {
          for (const Node* k : plan_.identityPathNodes(*s)) {
            if (const std::string* keyID = plan_.centerID(k)) identityNeeded_.insert(*keyID);
          }
        }
      }
      const std::vector<Node*> seedChildren = s->Children();
      const std::vector<Node*> copyChildren = c->Children();
      for (size_t i = 0; i < seedChildren.size() && i < copyChildren.size(); i++) {
        stack.emplace_back(seedChildren[i], copyChildren[i]);
      }
    }
  }

  Result<void> rebuildChildren(const std::string& id, const ReviewNode& node, Node& element) {
    const bool prune = minimal(id);
    std::unordered_set<std::string_view> seen;
    std::vector<Part> parts;
    parts.reserve(element.Parts.size());
    for (const Part& p : element.Parts) {
      if (p.Kind != PartKind::Element) {
        parts.push_back(p);
        continue;
      }
      const std::string* child = idOf(p.Element);
      auto row = child == nullptr ? plan_.nodes.end() : plan_.nodes.find(*child);
      if (row == plan_.nodes.end() || row->second.row.Parent != id || standsFor(*child) != p.Element) {
        return Fail("не удалось сопоставить дочерний узел в результате");
      }
      seen.insert(*child);
      if (prune && !plan_.needed.contains(*child) && !identityNeeded_.contains(*child)) continue;
      auto built = build(*child);
      if (!built) return Fail(built.error());
      if (*built == nullptr) continue;
      parts.push_back(Part{PartKind::Element, *built, {}, {}});
    }
    for (const std::string& child : node.row.Children) {
      if (seen.contains(child) || !plan_.needed.contains(child)) continue;
      auto built = build(child);
      if (!built) return Fail(built.error());
      if (*built != nullptr) parts.push_back(Part{PartKind::Element, *built, {}, {}});
    }
    element.SetParts(parts);
    return {};
  }

  RebuildPlan& plan_;
  const int side_;
  xmltree::Document& fresh_;
  std::vector<Node*> freshByNumber_;
  std::vector<const std::string*> sessionIDs_;
  std::unordered_map<std::string, Node*> fallback_;
  std::unordered_map<std::string, bool> minimal_;
  std::unordered_set<std::string> identityNeeded_;
  std::unordered_map<const Node*, const std::string*> copyIDs_;
  std::vector<std::unique_ptr<xmltree::Document>> copies_;  // the scaffolds' documents
};

}  // namespace

const std::string* RebuildPlan::centerID(const Node* element) {
  std::call_once(centerIDsMade_, [&] {
    for (const auto& [id, node] : nodes) {
      for (const Node* e : node.nodes) {
        if (e != nullptr) centerIDs_.emplace(e, &id);
      }
    }
    for (const auto& [id, e] : initialCenter) centerIDs_.emplace(e, &id);
  });
  auto it = centerIDs_.find(element);
  return it == centerIDs_.end() ? nullptr : it->second;
}

Result<std::string> rebuildSide(RebuildPlan& plan, int side, const xmltree::Document& sessionDoc,
                                std::string_view input) {
  auto fresh = xmltree::ParseBorrowed(input);
  if (!fresh) return Fail(fresh.error());
  xmltree::Document& doc = **fresh;
  if (doc.NodesMade() != sessionDoc.NodesMade()) return Fail("не удалось сопоставить дочерний узел в результате");
  SideRebuild rebuild(plan, side, sessionDoc, doc);
  auto root = rebuild.build("root");
  if (!root) return Fail(root.error());
  if (*root != nullptr && *root != doc.Root) {
    for (Part& p : doc.Parts) {
      if (p.Kind == PartKind::Element) p.Element = *root;
    }
    doc.Root = *root;
  }
  return doc.Bytes();
}

}  // namespace tarnel::interactive
