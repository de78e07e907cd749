/*
 * Writes review rows and node details as the JSON the page reads. A row draws its fixed part from
 * its shared basis and adds the result, marks and take arrows it carries itself. Keys leave in the
 * order they are set, so moving an assignment changes the text the page receives. Two helpers for
 * the tree stand beside this: the comparison of rows and the choice of a substitute element.
 */
#include "interactive/review.h"

namespace tarnel::interactive {

namespace {

using base::Json;

Json pair(const std::array<bool, 2>& flags) { return Json::array({flags[0], flags[1]}); }

Json optionalValue(const std::shared_ptr<const TreeValue>& v) { return v ? ToJSON(*v) : Json(nullptr); }

// Children go out as IDs alone, so a row never nests its subtree.
Json idsOrNull(const std::vector<const RowBasis*>& bases) {
  if (bases.empty()) return nullptr;
  Json out = Json::array();
  for (const RowBasis* b : bases) out.push_back(b->ID);
  return out;
}

Json lineRanges(const std::vector<LineRange>& ranges) {
  if (ranges.empty()) return nullptr;
  Json out = Json::array();
  for (const LineRange& r : ranges) out.push_back(Json::array({r[0], r[1]}));
  return out;
}

}  // namespace

// The fallback is static because a reference to it is returned and must outlive the call.
const RowBasis& TreeRow::basis() const {
  static const RowBasis none;
  return Basis ? *Basis : none;
}

bool SameRow(const TreeRow& a, const TreeRow& b) {
  // Equal pointers, two nulls included, settle it without comparing text; one null against a value
  // counts as different.
  const bool sameResult = a.Result == b.Result || (a.Result && b.Result && *a.Result == *b.Result);
  return a.Basis == b.Basis && sameResult && a.Origin == b.Origin && a.HasDecision == b.HasDecision &&
         a.Conflict == b.Conflict && a.Resolved == b.Resolved && a.Take == b.Take;
}

const xmltree::Node* ReviewNode::source(base::Side side) const {
  if (nodes[base::Index(side)] != nullptr) return nodes[base::Index(side)];
  // For a remote request without an element, local is tried first, then base.
  for (size_t s : {1, 2, 0}) {
    if (nodes[s] != nullptr) return nodes[s];
  }
  return nullptr;
}

Json ToJSON(const TreeValue& v) {
  Json attributes = Json::object();
  for (const auto& [name, value] : v.Attributes) attributes[name] = value;
  Json j = Json::object();
  j["Attributes"] = std::move(attributes);
  j["Text"] = v.Text;
  return j;
}

Json ToJSON(const TreeRow& r) {
  const RowBasis& b = r.basis();
  Json j = Json::object();
  j["Origin"] = pair(r.Origin);
  j["HasDecision"] = r.HasDecision;
  j["ID"] = b.ID;
  j["Parent"] = b.parentID();
  j["Name"] = b.Name;
  j["Key"] = b.Key;
  // A row without a basis gets null for the whole list, while a basis gives three entries, each
  // possibly null.
  if (r.Basis) {
    Json values = Json::array();
    for (const std::shared_ptr<const TreeValue>& v : b.Values) values.push_back(optionalValue(v));
    j["Values"] = std::move(values);
  } else {
    j["Values"] = nullptr;
  }
  j["HasChildren"] = b.HasChildren;
  j["Changed"] = b.Changed;
  j["Several"] = b.Several;
  j["Conflict"] = r.Conflict;
  j["Resolved"] = r.Resolved;
  j["Children"] = idsOrNull(b.Children);
  j["Result"] = optionalValue(r.Result);
  j["Take"] = pair(r.Take);
  return j;
}

Json ToJSON(const NodeDetail& d) {
  Json j = Json::object();
  j["ID"] = d.ID;
  j["Name"] = d.Name;
  j["XML"] = Json::array({d.XML[0], d.XML[1], d.XML[2]});
  j["Present"] = Json::array({d.Present[0], d.Present[1], d.Present[2]});
  j["Decision"] = d.Decision ? ToJSON(*d.Decision) : Json(nullptr);
  j["ResultXML"] = d.ResultXML;
  j["ResultPresent"] = d.ResultPresent;
  Json lines = Json::array();
  for (const std::vector<LineRange>& ranges : d.ConflictLines) lines.push_back(lineRanges(ranges));
  j["ConflictLines"] = std::move(lines);
  return j;
}

}  // namespace tarnel::interactive
