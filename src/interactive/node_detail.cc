// The text detail of one node: its three versions and the result's as
// standalone XML, and the lines of each version that belong to conflicts.
#include <algorithm>

#include "base/side.h"
#include "interactive/element_places.h"
#include "interactive/session.h"
#include "interactive/standalone.h"
#include "xmltree/parse.h"

namespace tarnel::interactive {

namespace {

using xmltree::Node;

// Where a text's line feeds are, to count those before an offset quickly:
// a node's text may be the whole document, with many conflicts in it.
class LineFeeds {
 public:
  explicit LineFeeds(std::string_view text) {
    for (size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1)) at_.push_back(i);
  }
  int before(size_t offset) const {
    return static_cast<int>(std::lower_bound(at_.begin(), at_.end(), offset) - at_.begin());
  }
  int total() const { return static_cast<int>(at_.size()); }

 private:
  std::vector<size_t> at_;
};

bool isAncestor(const Node* ancestor, const Node* element) {
  for (const Node* e = element->Parent; e != nullptr; e = e->Parent) {
    if (e == ancestor) return true;
  }
  return false;
}

// The conflicts' lines in a side's text of a node: a conflict on the node,
// below it or on an ancestor, each found by the places of its nodes.
std::vector<LineRange> conflictLinesByPlace(const ReviewNodes& nodes, const std::vector<merge::Conflict>& conflicts,
                                            size_t side, const ElementPlace& place, std::string_view text) {
  std::vector<LineRange> out;
  const LineFeeds lines(text);
  for (const merge::Conflict& c : conflicts) {
    const std::vector<std::string> targets = c.RelatedIDs.empty() ? std::vector{c.TargetID} : c.RelatedIDs;
    for (const std::string& target : targets) {
      auto row = nodes.find(target);
      if (row == nodes.end() || !row->second.present(base::kSides[side])) continue;
      // Elements nest, so their places do: inside is below, around is above.
      const ElementPlace& other = row->second.places[side];
      if (place.start <= other.start && other.end <= place.end) {
        out.push_back({lines.before(other.start - place.start), lines.before(other.end - place.start) + 1});
      } else if (other.start <= place.start && place.end <= other.end) {
        out.push_back({0, lines.total() + 1});
      }
    }
  }
  return out;
}

}  // namespace

Result<NodeDetail> Session::Node(std::string_view id) {
  std::lock_guard lock(mu);
  if (phase != kPhaseCompared || !nodes) return Fail("узел не найден");
  auto found = nodes->find(std::string(id));
  if (found == nodes->end()) return Fail("узел не найден");
  const ReviewNode& node = found->second;
  NodeDetail d;
  d.ID = node.id();
  d.Name = node.basis->Name;
  if (node.inResult) {
    if (resultUTF8 && node.resultPlace.present() && node.resultPlace.plain) {
      d.ResultXML = plainText(resultText(), node.resultPlace);
    } else {
      if (auto loaded = loadResultTree(); !loaded) return Fail(loaded.error());
      d.ResultXML = standalone(node.result);
    }
    d.ResultPresent = true;
  }
  for (size_t side = 0; side < 3; side++) {
    const ElementPlace& place = node.places[side];
    d.Present[side] = place.present();
    if (!place.present()) continue;
    if (place.plain && !texts[side].empty()) {
      d.XML[side] = plainText(texts[side], place);
      d.ConflictLines[side] = conflictLinesByPlace(*nodes, conflicts, side, place, d.XML[side]);
      continue;
    }
    if (auto loaded = loadInputTrees(); !loaded) return Fail(loaded.error());
    const xmltree::Node* element = node.nodes[side];
    d.XML[side] = standalone(element);
    auto parsed = xmltree::Parse(d.XML[side]);
    if (!parsed) continue;
    const LineFeeds lines((*parsed)->Source);
    const auto pairs = PairByPosition(*element, *(*parsed)->Root);
    for (const merge::Conflict& c : conflicts) {
      const std::vector<std::string> targets = c.RelatedIDs.empty() ? std::vector{c.TargetID} : c.RelatedIDs;
      for (const std::string& target : targets) {
        auto row = nodes->find(target);
        if (row == nodes->end() || row->second.nodes[side] == nullptr) continue;
        const xmltree::Node* other = row->second.nodes[side];
        if (auto pair = pairs.find(other); pair != pairs.end()) {
          d.ConflictLines[side].push_back({lines.before(pair->second->Start), lines.before(pair->second->End) + 1});
        } else if (isAncestor(other, element)) {
          d.ConflictLines[side].push_back({0, lines.total() + 1});
        }
      }
    }
  }
  if (decisions) {
    if (auto decision = decisions->find(d.ID); decision != decisions->end()) d.Decision = *decision->second;
  }
  return d;
}

}  // namespace tarnel::interactive
