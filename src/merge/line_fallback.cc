// The line fallback works on fresh parses of the three inputs: the
// structural merge has edited its own local tree by the time it reports
// conflicts.
#include "merge/line_fallback.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/side.h"
#include "merge/identity.h"
#include "merge/identity_scope.h"
#include "merge/line_merge.h"
#include "prepare/analyze.h"
#include "xmltree/parse.h"
#include "xmltree/walk.h"

namespace tarnel::merge {

namespace {

using base::Index;
using base::Side;
using xmltree::Node;

constexpr size_t kBase = Index(Side::Base), kLocal = Index(Side::Local), kRemote = Index(Side::Remote);

// A place: one element as it is in base, local and remote.
using Place = std::array<const Node*, 3>;

// Elements by node ID; an ID met twice maps to null, as it names no one place.
using ByID = std::unordered_map<std::string, const Node*>;

// The three versions with what finding places needs: the analysis (none
// when the roots differ) and, when the rules are ready, every element by ID.
struct Versions {
  std::array<std::unique_ptr<xmltree::Document>, 3> docs;
  std::optional<prepare::Report> analysis;
  std::array<std::optional<Identities>, 3> ids;  // set when the rules are ready
  std::array<ByID, 3> byID;
};

ByID indexByID(const Node& root, Identities& ids) {
  ByID out;
  xmltree::WalkPreOrder(root, [&](const Node& element, int32_t, int) {
    auto [at, fresh] = out.emplace(std::string(ids.ID(element)), &element);
    if (!fresh) at->second = nullptr;
  });
  return out;
}

base::Result<std::unique_ptr<Versions>> readVersions(const std::array<std::string_view, 3>& inputs,
                                                     const rules::Database& db, bool relaxed) {
  auto v = std::make_unique<Versions>();
  for (size_t side = 0; side < 3; ++side) {
    auto parsed = xmltree::ParseBorrowed(inputs[side]);
    if (!parsed) return Fail(parsed.error());
    v->docs[side] = std::move(*parsed);
  }
  const xmltree::Name& rootName = v->docs[kBase]->Root->Name;
  if (v->docs[kLocal]->Root->Name != rootName || v->docs[kRemote]->Root->Name != rootName) return v;
  auto report = prepare::Analyze({v->docs[0].get(), v->docs[1].get(), v->docs[2].get()}, db, InferenceOf(relaxed));
  if (!report) return Fail(report.error());
  v->analysis = std::move(*report);
  if (!v->analysis->Ready) return v;
  auto scope = std::make_shared<const IdentityScope>(IdentityScopeOf(*v->analysis, *v->docs[kLocal]->Root));
  for (size_t side = 0; side < 3; ++side) {
    v->ids[side].emplace(scope);
    v->byID[side] = indexByID(*v->docs[side]->Root, *v->ids[side]);
  }
  return v;
}

// enclosingPlace: start (of the given side) or its nearest ancestor below
// the root that exists once in every version.
std::optional<Place> enclosingPlace(const Node& start, size_t side, Versions& v) {
  for (const Node* e = &start; e != nullptr && e != v.docs[side]->Root; e = e->Parent) {
    const std::string id(v.ids[side]->ID(*e));
    Place place{};
    bool everywhere = true;
    for (size_t s = 0; s < 3 && everywhere; ++s) {
      auto found = v.byID[s].find(id);
      everywhere = found != v.byID[s].end() && found->second != nullptr;
      if (everywhere) place[s] = found->second;
    }
    if (everywhere) return place;
  }
  return std::nullopt;
}

// placeOf: the place of one conflict; nothing means the whole document. A
// move touches two parents, so it is left to the whole document too.
std::optional<Place> placeOf(const Conflict& c, Versions& v) {
  if (!v.ids[kLocal] || IsMoveReason(c) || c.TargetID.empty() || c.TargetID == "root") return std::nullopt;
  for (size_t side : {kLocal, kRemote, kBase}) {
    auto found = v.byID[side].find(c.TargetID);
    if (found != v.byID[side].end() && found->second != nullptr) return enclosingPlace(*found->second, side, v);
  }
  return std::nullopt;
}

// placesOf: the outermost places of all conflicts, in local's order;
// nothing means the whole document.
std::optional<std::vector<Place>> placesOf(const std::vector<Conflict>& conflicts, Versions& v) {
  std::vector<Place> places;
  for (const Conflict& c : conflicts) {
    std::optional<Place> place = placeOf(c, v);
    if (!place) return std::nullopt;
    places.push_back(*place);
  }
  std::sort(places.begin(), places.end(),
            [](const Place& a, const Place& b) { return a[kLocal]->Start < b[kLocal]->Start; });
  std::vector<Place> outermost;
  for (const Place& p : places) {
    // Elements nest or lie apart: one that starts inside the last kept one
    // is within it.
    if (!outermost.empty() && p[kLocal]->Start < outermost.back()[kLocal]->End) continue;
    outermost.push_back(p);
  }
  return outermost;
}

std::string_view textOf(const Node& element) {
  return element.owner->Source.substr(element.Start, element.End - element.Start);
}

// spliced: source with each element's text replaced by its new text.
std::string spliced(std::string_view source, std::vector<std::pair<const Node*, std::string_view>> edits) {
  std::sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) { return a.first->Start < b.first->Start; });
  std::string out;
  size_t at = 0;
  for (const auto& [element, text] : edits) {
    out.append(source.substr(at, element->Start - at));
    out.append(text);
    at = element->End;
  }
  out.append(source.substr(at));
  return out;
}

// The line ends a text uses.
enum class LineEnds { None, LF, CRLF, Mixed };

LineEnds lineEndsOf(std::string_view text) {
  bool lf = false, crlf = false;
  for (size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1)) {
    (i > 0 && text[i - 1] == '\r' ? crlf : lf) = true;
  }
  if (lf && crlf) return LineEnds::Mixed;
  if (crlf) return LineEnds::CRLF;
  return lf ? LineEnds::LF : LineEnds::None;
}

// keepsLineEnds: the result ends its lines as the versions do. It mixes
// line ends only where base already did: lines of the other kind that one
// side brings into a file that ended them one way are not taken by lines.
// Local and remote count alike, so that swapping them changes nothing.
bool keepsLineEnds(const Versions& v, std::string_view result) {
  const LineEnds after = lineEndsOf(result);
  if (after == LineEnds::None) return true;
  const LineEnds base = lineEndsOf(v.docs[kBase]->Source);
  if (after == LineEnds::Mixed) return base == LineEnds::Mixed;
  return after == base || after == lineEndsOf(v.docs[kLocal]->Source) || after == lineEndsOf(v.docs[kRemote]->Source);
}

// keysStayUnique: every group of the result that the rules cannot identify
// was already unidentifiable in the inputs (a document merged whole for
// want of rules).
bool keysStayUnique(const xmltree::Document& result, const Versions& v, const rules::Database& db) {
  const rules::Database& rules = v.analysis ? v.analysis->Database : db;
  auto report = prepare::Analyze({&result, &result, &result}, rules, false);
  if (!report) return false;
  std::unordered_set<std::string> missingBefore;
  if (v.analysis) {
    for (const prepare::Group& g : v.analysis->Groups) {
      if (g.Status == prepare::kMissing) missingBefore.insert(g.Path);
    }
  }
  return std::ranges::all_of(report->Groups, [&](const prepare::Group& g) {
    return g.Status != prepare::kMissing || missingBefore.contains(g.Path);
  });
}

bool acceptable(const std::string& bytes, const Versions& v, const rules::Database& db) {
  auto parsed = xmltree::Parse(bytes);
  if (!parsed) return false;
  const xmltree::Document& local = *v.docs[kLocal];
  const xmltree::Document& result = **parsed;
  return result.Format.codec == local.Format.codec && result.Format.BOM == local.Format.BOM &&
         keepsLineEnds(v, result.Source) && keysStayUnique(result, v, db);
}

// The merged bytes, when the lines and everything after them merge cleanly.
using Attempt = base::Result<std::optional<std::string>>;

Attempt mergeWholeDocument(const Versions& v) {
  auto merged = MergeLines(v.docs[kBase]->Source, v.docs[kLocal]->Source, v.docs[kRemote]->Source);
  if (!merged) return Fail(merged.error());
  if (!*merged) return std::nullopt;
  auto bytes = v.docs[kLocal]->Format.Encode(**merged);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// mergePlaces merges each place by lines, puts the merged text in place in
// local and remote alike, and merges those structurally against base.
Attempt mergePlaces(std::string_view base, const std::vector<Place>& places, const Versions& v, Options options) {
  std::vector<std::string> merged;
  merged.reserve(places.size());
  for (const Place& p : places) {
    auto lines = MergeLines(textOf(*p[kBase]), textOf(*p[kLocal]), textOf(*p[kRemote]));
    if (!lines) return Fail(lines.error());
    if (!*lines) return std::nullopt;
    merged.push_back(std::move(**lines));
  }
  std::array<std::string, 3> edited;
  for (size_t side : {kLocal, kRemote}) {
    std::vector<std::pair<const Node*, std::string_view>> edits;
    for (size_t i = 0; i < places.size(); ++i) edits.emplace_back(places[i][side], merged[i]);
    auto bytes = v.docs[side]->Format.Encode(spliced(v.docs[side]->Source, std::move(edits)));
    if (!bytes) return std::nullopt;
    edited[side] = std::move(*bytes);
  }
  options.FallbackLines = false;
  const rules::Database& rules = v.analysis->Database;
  auto again = MergeWithPendingConflicts(base, edited[kLocal], edited[kRemote], rules, {}, options);
  if (!again || again->NeedsRules || !again->Conflicts.empty()) return std::nullopt;
  return std::move(again->Data);
}

}  // namespace

base::Result<Result> MergeConflictsByLines(std::string_view base, std::string_view local, std::string_view remote,
                                           const rules::Database& db, Result structural, const Options& options) {
  if (structural.Conflicts.empty() && !structural.NeedsRules) return structural;
  auto v = readVersions({base, local, remote}, db, options.Relaxed);
  if (!v) return Fail(v.error());
  std::optional<std::vector<Place>> places = placesOf(structural.Conflicts, **v);
  Attempt attempt = places ? mergePlaces(base, *places, **v, options) : mergeWholeDocument(**v);
  if (!attempt) return Fail(attempt.error());
  if (!*attempt || !acceptable(**attempt, **v, db)) return structural;

  Result out;
  out.Data = std::move(**attempt);
  out.Learned = std::move(structural.Learned);
  if (places) {
    for (const Place& p : *places) out.MergedByLines.push_back((*v)->ids[kLocal]->Path(*p[kLocal]));
  } else {
    out.MergedByLines.push_back("/");
  }
  return out;
}

}  // namespace tarnel::merge
