// The session's parsed trees, loaded when an operation needs them. A
// recomputation drops them before its merge, which parses three trees of
// its own: holding six at once would double what a decision costs in
// memory. Parsing the same text again numbers its elements alike, so the
// review nodes and the report find their elements again by number.
#include <algorithm>

#include "base/parallel.h"
#include "base/side.h"
#include "interactive/element_places.h"
#include "interactive/result_nodes.h"
#include "interactive/session.h"
#include "interactive/standalone.h"
#include "xmltree/parse.h"

namespace tarnel::interactive {

Result<void> Session::loadInputTrees() {
  if (!docs.empty() || !documentSession()) return {};
  std::array<Result<std::unique_ptr<xmltree::Document>>, 3> parsed;
  auto parse = [&](size_t side) { parsed[side] = xmltree::ParseBorrowed(input[side]); };
  base::SideBySide(input[0].size() + input[1].size() + input[2].size(),
                   {[&] { parse(0); }, [&] { parse(1); }, [&] { parse(2); }});
  std::vector<std::unique_ptr<xmltree::Document>> loaded;
  std::array<std::vector<const xmltree::Node*>, 3> byNumber;
  for (size_t side = 0; side < 3; side++) {
    if (!parsed[side]) return Fail(parsed[side].error());
    byNumber[side] = elementsByNumber(**parsed[side]);
    loaded.push_back(std::move(*parsed[side]));
  }
  // The same bytes parse alike; anything else is a fault of this code.
  constexpr std::string_view kChanged = "разбор входного файла не совпал с прежним";
  auto element = [&](size_t side, uint32_t number) -> const xmltree::Node* {
    return number < byNumber[side].size() ? byNumber[side][number] : nullptr;
  };
  // The nodes must not keep pointing into trees that are not kept.
  auto changed = [&] {
    for (ReviewNode* node : nodeOrder) node->nodes = {};
    return Fail(std::string(kChanged));
  };
  for (ReviewNode* node : nodeOrder) {
    for (size_t side = 0; side < 3; side++) {
      const ElementPlace& place = node->places[side];
      node->nodes[side] = place.present() ? element(side, place.number) : nullptr;
      if (place.present() && node->nodes[side] == nullptr) return changed();
    }
  }
  if (report && !reportElements.empty()) {
    // The report's sets viewed the dropped trees; a copy views the new ones.
    auto rebound = std::make_shared<prepare::Report>(*report);
    auto elements = std::make_shared<std::vector<const xmltree::Node*>>();
    elements->reserve(reportElements.size());
    size_t next = 0;
    for (prepare::Group& g : rebound->Groups) {
      for (prepare::Set& s : g.Sets) {
        const size_t side = base::Index(s.Side);
        for (size_t i = 0; i < s.Nodes.size(); i++, next++) {
          const xmltree::Node* e = next < reportElements.size() ? element(side, reportElements[next]) : nullptr;
          if (e == nullptr) return changed();
          elements->push_back(e);
        }
      }
    }
    next = 0;
    for (prepare::Group& g : rebound->Groups) {
      for (prepare::Set& s : g.Sets) {
        s.Nodes = std::span<const xmltree::Node* const>(elements->data() + next, s.Nodes.size());
        next += s.Nodes.size();
      }
      g.Members = {elements};
    }
    report = std::move(rebound);
  }
  docs = std::move(loaded);
  return {};
}

void Session::recordReportElements() {
  reportElements.clear();
  if (!report) return;
  for (const prepare::Group& g : report->Groups) {
    for (const prepare::Set& s : g.Sets) {
      for (const xmltree::Node* e : s.Nodes) reportElements.push_back(e->Number);
    }
  }
}

Result<void> Session::loadResultTree() {
  if (centerDoc || !nodes) return {};
  auto doc = xmltree::Parse(resultText());
  if (!doc) return Fail(doc.error());
  attachResult(*nodes, nodeOrder, **doc, resultElements(*nodes, **doc, scope), *decisions);
  centerDoc = std::move(*doc);
  return {};
}

void Session::dropTrees() {
  for (ReviewNode* node : nodeOrder) {
    node->nodes = {};
    node->result = nullptr;
  }
  docs.clear();
  centerDoc.reset();
}

Result<std::string> Session::sideText(const ReviewNode& node, base::Side side) {
  const ElementPlace& place = node.places[base::Index(side)];
  if (!place.present()) return std::string();
  if (place.plain && !texts[base::Index(side)].empty()) return plainText(texts[base::Index(side)], place);
  if (auto loaded = loadInputTrees(); !loaded) return Fail(loaded.error());
  return standalone(node.nodes[base::Index(side)]);
}

}  // namespace tarnel::interactive
