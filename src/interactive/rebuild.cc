#include "interactive/rebuild.h"

#include <algorithm>
#include <optional>

#include "interactive/result_nodes.h"
#include "interactive/standalone.h"
#include "xmltree/parse.h"
#include "xmltree/walk.h"

namespace tarnel::interactive {

namespace {

using xmltree::Node;
using xmltree::Part;
using xmltree::PartKind;

// The review node of every element of a side's session document, by the
// element's number; null for an element that is no node's (one of two
// with the same node ID).
std::vector<const ReviewNode*> nodesByNumber(const RebuildPlan& plan, base::Side side,
                                             const xmltree::Document& sessionDoc) {
  std::vector<const ReviewNode*> out(sessionDoc.NodesMade());
  for (const ReviewNode* node : plan.order) {
    if (const Node* e = node->nodes[base::Index(side)]) out[e->Number] = node;
  }
  return out;
}

class SideRebuild {
 public:
  SideRebuild(RebuildPlan& plan, base::Side side, const xmltree::Document& sessionDoc, xmltree::Document& fresh)
      : plan_(plan), side_(side), fresh_(fresh) {
    // Both documents are parses of the same bytes, so their elements are
    // numbered alike: the clone of a session element is the fresh element
    // with its number.
    freshByNumber_.resize(fresh.NodesMade());
    xmltree::WalkPreOrder(*fresh.Root, [&](Node& e, int32_t, int) { freshByNumber_[e.Number] = &e; });
    sessionNodes_ = nodesByNumber(plan, side, sessionDoc);
  }

  Result<Node*> build(const ReviewNode& node) {
    if (const NodeDecision* d = plan_.decided[node.position]) return decided(d->XML);
    Node* element = clone(node.nodes[base::Index(side_)]);
    if (element == nullptr || minimal(node)) element = fallback(node);
    if (plan_.needed(node) && (element == nullptr || (!node.inFirstResult && !minimal(node)))) {
      auto scaffolded = scaffold(node);
      if (!scaffolded) return scaffolded;
      element = *scaffolded;
    }
    if (element == nullptr) return nullptr;
    // Below an element of this side's own that no decision needs, nothing
    // changes: no decision, no needed child, no scaffold copy lies there.
    if (!plan_.needed(node) && element == clone(node.nodes[base::Index(side_)])) return element;
    if (auto r = rebuildChildren(node, *element); !r) return Fail(r.error());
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

  bool minimal(const ReviewNode& node) const {
    auto it = minimal_.find(&node);
    return it != minimal_.end() && it->second;
  }

  Node* fallback(const ReviewNode& node) const {
    auto it = fallback_.find(&node);
    return it == fallback_.end() ? nullptr : it->second;
  }

  // The element of this side's document that stands for child.
  Node* standsFor(const ReviewNode& child) const {
    if (minimal(child)) return fallback(child);
    if (Node* c = clone(child.nodes[base::Index(side_)])) return c;
    return fallback(child);
  }

  // The review node an element of the tree being rebuilt was made for.
  const ReviewNode* madeFor(const Node* e) const {
    if (e->owner() == &fresh_ && e->Number < freshByNumber_.size() && freshByNumber_[e->Number] == e) {
      return sessionNodes_[e->Number];
    }
    auto it = copyNodes_.find(e);
    return it == copyNodes_.end() ? nullptr : it->second;
  }

  // A copy of the first result's element, or of an input's, to stand where
  // this side lacks the element or differs from the first result.
  Result<Node*> scaffold(const ReviewNode& node) {
    const bool fromResult = node.inFirstResult;
    const Node* seed = fromResult ? plan_.firstResultElement(node) : node.source(*plan_.preferred[node.position]);
    if (seed == nullptr) return Fail("не найден исходный родительский узел");
    auto doc = xmltree::Parse(standalone(seed));
    if (!doc) return Fail(doc.error());
    Node* copy = (*doc)->Root;
    copies_.push_back(std::move(*doc));
    // Declarations the standalone text added only to resolve prefixes go:
    // the copy carries the seed's own attributes.
    std::vector<xmltree::Name> added;
    for (const xmltree::Attribute& a : copy->Attributes) {
      if (xmltree::IsNamespaceDeclaration(a) && !seed->Attribute(a.Name())) added.push_back(a.Name());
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
      if (const ReviewNode* node = plan_.nodeOf(s)) {
        fallback_[node] = c;
        minimal_[node] = prune;
        copyNodes_[c] = node;
        if (prune) {
          for (const Node* k : plan_.identityPathNodes(*s)) {
            if (const ReviewNode* key = plan_.nodeOf(k)) identityNeeded_.insert(key);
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

  Result<void> rebuildChildren(const ReviewNode& node, Node& element) {
    const bool prune = minimal(node);
    std::unordered_set<const ReviewNode*> seenNeeded;
    std::vector<Part> parts;
    parts.reserve(element.Parts.size());
    for (const Part& p : element.Parts) {
      if (p.Kind != PartKind::Element) {
        parts.push_back(p);
        continue;
      }
      const ReviewNode* child = madeFor(p.Element());
      if (child == nullptr || child->parent != &node || standsFor(*child) != p.Element()) {
        return Fail("не удалось сопоставить дочерний узел в результате");
      }
      if (plan_.needed(*child)) seenNeeded.insert(child);
      if (prune && !plan_.needed(*child) && !identityNeeded_.contains(child)) continue;
      auto built = build(*child);
      if (!built) return Fail(built.error());
      if (*built == nullptr) continue;
      parts.push_back(Part::Of(*built));
    }
    for (const ReviewNode* child : node.children) {
      if (!plan_.needed(*child) || seenNeeded.contains(child)) continue;
      auto built = build(*child);
      if (!built) return Fail(built.error());
      if (*built != nullptr) parts.push_back(Part::Of(*built));
    }
    element.SetParts(parts);
    return {};
  }

  RebuildPlan& plan_;
  const base::Side side_;
  xmltree::Document& fresh_;
  std::vector<Node*> freshByNumber_;
  std::vector<const ReviewNode*> sessionNodes_;
  std::unordered_map<const ReviewNode*, Node*> fallback_;
  std::unordered_map<const ReviewNode*, bool> minimal_;
  std::unordered_set<const ReviewNode*> identityNeeded_;
  std::unordered_map<const Node*, const ReviewNode*> copyNodes_;
  std::vector<std::unique_ptr<xmltree::Document>> copies_;  // the scaffolds' documents
};

}  // namespace

void RebuildPlan::parseFirstResult() {
  std::call_once(firstResultParsed_, [&] {
    // It was made and parsed before; should that fail now, no scaffold
    // finds a seed, and the rewrite says so.
    if (Result<std::string> text = firstResult()) {
      if (auto doc = xmltree::Parse(*text)) {
        firstResultDoc_ = std::move(*doc);
        firstResultElements_ = resultElements(nodes, *firstResultDoc_, scope);
        return;
      }
    }
    firstResultElements_.resize(order.size());
  });
}

const Node* RebuildPlan::firstResultElement(const ReviewNode& node) {
  parseFirstResult();
  return firstResultElements_[node.position];
}

const ReviewNode* RebuildPlan::nodeOf(const Node* element) {
  std::call_once(nodesByElementMade_, [&] {
    parseFirstResult();
    for (const ReviewNode* node : order) {
      for (const Node* e : node->nodes) {
        if (e != nullptr) nodesByElement_.emplace(e, node);
      }
    }
    for (const ReviewNode* node : order) {
      if (const Node* e = firstResultElements_[node->position]) nodesByElement_.emplace(e, node);
    }
  });
  auto it = nodesByElement_.find(element);
  return it == nodesByElement_.end() ? nullptr : it->second;
}

// The rewrite written straight from the side's text, without
// parsing the input again, where the tree's rewrite would only put each
// decided node's text in place of its element (or, where the side lacks
// it, at the end of its parent's content) and leave everything else as it
// was read: every node the decisions need is on this side, the first
// result had it (no scaffold), no parent that receives a node is
// self-closing, and the text is UTF-8. Null where that does not hold, or
// where the tree's rewrite would fail: it then does the work.
std::optional<Rewrite> rebuildSpliced(const RebuildPlan& plan, base::Side side, const xmltree::Format& format,
                                      std::string_view source) {
  if (format.codec != xmltree::Codec::None || source.empty()) return std::nullopt;
  struct Edit {
    size_t from, to;  // the range of the side's text replaced
    std::string text;
  };
  std::vector<Edit> edits;
  for (const ReviewNode* node : plan.order) {
    if (!plan.needed(*node)) continue;
    const ElementPlace& place = node->places[base::Index(side)];
    if (const NodeDecision* d = plan.decided[node->position]) {
      std::string text;
      if (!d->XML.empty()) {
        // As the tree writes the decided element: parsed and written again.
        auto doc = xmltree::Parse(d->XML);
        if (!doc) return std::nullopt;
        text = (*doc)->Root->XML();
      }
      if (place.present()) {
        edits.push_back(Edit{place.start, place.end, std::move(text)});
        continue;
      }
      // The parent is needed too, so it was found on this side above.
      const ElementPlace& parent = node->parent->places[base::Index(side)];
      if (parent.selfClosing) return std::nullopt;
      // Its closing tag, the last markup it has, holds no other "<".
      const size_t at = source.rfind('<', parent.end - 1);
      edits.push_back(Edit{at, at, std::move(text)});
      continue;
    }
    // Every child element must stand for a child of the node, as the tree's
    // rewrite checks.
    if (!place.present() || !node->inFirstResult || !place.childrenAreNodes) return std::nullopt;
  }
  // A side's own element taken for it is written as it was read.
  std::erase_if(edits, [&](const Edit& e) { return source.substr(e.from, e.to - e.from) == e.text; });
  if (edits.empty()) return Rewrite{.same = true};
  // Pre-order puts the nodes added at one place in the order of the
  // parent's children, as the tree adds them.
  std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.from < b.from; });
  std::string out = format.BOM;
  out.reserve(out.size() + source.size());
  size_t at = 0;
  for (const Edit& e : edits) {
    out.append(source.substr(at, e.from - at));
    out += e.text;
    at = e.to;
  }
  out.append(source.substr(at));
  return Rewrite{.text = std::move(out)};
}

Result<std::string> rebuildSide(RebuildPlan& plan, base::Side side, const xmltree::Document& sessionDoc,
                                std::string_view input) {
  auto fresh = xmltree::ParseBorrowed(input);
  if (!fresh) return Fail(fresh.error());
  xmltree::Document& doc = **fresh;
  if (doc.NodesMade() != sessionDoc.NodesMade()) return Fail("не удалось сопоставить дочерний узел в результате");
  SideRebuild rebuild(plan, side, sessionDoc, doc);
  auto root = rebuild.build(*plan.order.front());
  if (!root) return Fail(root.error());
  if (*root != nullptr && *root != doc.Root) {
    for (Part& p : doc.Parts) {
      if (p.Kind == PartKind::Element) p = Part::Of(*root);
    }
    doc.Root = *root;
  }
  return doc.Bytes();
}

}  // namespace tarnel::interactive
