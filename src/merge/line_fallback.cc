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

// A place: a stretch of text in base, local and remote, [from, to) of each
// source: one element, or a run of a parent's children, named by the
// element or the parent.
struct Place {
  std::array<size_t, 3> from{}, to{};
  const Node* named = nullptr;  // local's element, or parent of the run
  bool run = false;             // a run of the root's children
};

// Elements by node ID; an ID met twice maps to null, as it names no one place.
using ByID = std::unordered_map<std::string, const Node*>;

// The three versions with what finding places needs: the analysis (none
// when the roots differ) and, when the rules are ready, every element by ID.
struct Versions {
  std::array<std::unique_ptr<xmltree::Document>, 3> docs;
  std::optional<prepare::Report> analysis;
  std::array<std::optional<Identities>, 3> ids;  // set when the rules are ready
  std::array<ByID, 3> byID;
  std::optional<std::optional<std::vector<Place>>> runs;  // changedRuns, once found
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
                                                     const rules::Database& db, const Options& options) {
  auto v = std::make_unique<Versions>();
  for (size_t side = 0; side < 3; ++side) {
    auto parsed = xmltree::ParseBorrowed(inputs[side]);
    if (!parsed) return Fail(parsed.error());
    v->docs[side] = std::move(*parsed);
  }
  const xmltree::Name& rootName = v->docs[kBase]->Root->Name();
  if (v->docs[kLocal]->Root->Name() != rootName || v->docs[kRemote]->Root->Name() != rootName) return v;
  auto report = prepare::Analyze({v->docs[0].get(), v->docs[1].get(), v->docs[2].get()}, db, InferenceOf(options));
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

// once: the element with this ID in every version, where each has exactly
// one.
std::optional<std::array<const Node*, 3>> once(const std::string& id, const Versions& v) {
  std::array<const Node*, 3> out{};
  for (size_t s = 0; s < 3; ++s) {
    auto found = v.byID[s].find(id);
    if (found == v.byID[s].end() || found->second == nullptr) return std::nullopt;
    out[s] = found->second;
  }
  return out;
}

Place elementPlace(const std::array<const Node*, 3>& e) {
  Place p;
  for (size_t s = 0; s < 3; ++s) {
    p.from[s] = e[s]->Start;
    p.to[s] = e[s]->End;
  }
  p.named = e[kLocal];
  return p;
}

// Where a parent's content begins and ends in its source: after its start
// tag, before its end tag. Parsed parts view the source.
size_t partStart(const Node& parent, const xmltree::Part& p) {
  if (p.Kind == xmltree::PartKind::Element) return p.Element()->Start;
  return static_cast<size_t>(p.Raw().data() - parent.owner()->Source.data());
}
size_t partEnd(const Node& parent, const xmltree::Part& p) {
  if (p.Kind == xmltree::PartKind::Element) return p.Element()->End;
  return partStart(parent, p) + p.Raw().size();
}

// unchangedEverywhere: the element exists once in every version, with the
// same text.
bool unchangedEverywhere(const Node& e, size_t side, Versions& v) {
  const auto all = once(std::string(v.ids[side]->ID(e)), v);
  if (!all) return false;
  const std::string_view text = e.owner()->Source.substr(e.Start, e.End - e.Start);
  for (size_t s = 0; s < 3; ++s) {
    const Node& n = *(*all)[s];
    if (n.owner()->Source.substr(n.Start, n.End - n.Start) != text) return false;
  }
  return true;
}

// runBetween: the text between two children of the root (of the given
// side) that all three versions share unchanged, null standing for the
// start or the end of the root's content; none when a version has them the
// other way round.
std::optional<Place> runBetween(const Node* before, const Node* after, size_t side, Versions& v) {
  Place p;
  p.named = v.docs[kLocal]->Root;
  p.run = true;
  for (size_t s = 0; s < 3; ++s) {
    const Node& r = *v.docs[s]->Root;
    if (r.Parts.empty()) return std::nullopt;
    p.from[s] = partStart(r, r.Parts.front());
    p.to[s] = partEnd(r, r.Parts.back());
    if (before != nullptr) p.from[s] = (*once(std::string(v.ids[side]->ID(*before)), v))[s]->End;
    if (after != nullptr) p.to[s] = (*once(std::string(v.ids[side]->ID(*after)), v))[s]->Start;
    if (p.from[s] > p.to[s]) return std::nullopt;
  }
  return p;
}

// The element before each child of the root, per version; null for the
// first.
using Predecessors = std::array<std::unordered_map<const Node*, const Node*>, 3>;

Predecessors predecessorsOf(const Versions& v) {
  Predecessors out;
  for (size_t s = 0; s < 3; ++s) {
    const Node* previous = nullptr;
    for (const Node* child : v.docs[s]->Root->Children()) {
      out[s].emplace(child, previous);
      previous = child;
    }
  }
  return out;
}

// samePredecessor: the children (one per version) follow the same sibling
// in every version, or none.
bool samePredecessor(const std::array<const Node*, 3>& all, const Predecessors& before, Versions& v) {
  std::array<std::string, 3> ids;
  for (size_t s = 0; s < 3; ++s) {
    const Node* previous = before[s].at(all[s]);
    if (previous != nullptr) ids[s] = std::string(v.ids[s]->ID(*previous));
  }
  return ids[kBase] == ids[kLocal] && ids[kBase] == ids[kRemote];
}

// findChangedRuns: every run of the root's children between two children all
// three versions share unchanged (or the start or end of its content) that
// some version changed; none when the versions do not agree on the runs.
std::optional<std::vector<Place>> findChangedRuns(Versions& v) {
  // The anchors: children shared unchanged after the same sibling, in one
  // order in all versions.
  const Predecessors before = predecessorsOf(v);
  std::vector<const Node*> anchors{nullptr};
  std::array<size_t, 3> last{};
  for (const Node* child : v.docs[kLocal]->Root->Children()) {
    if (!unchangedEverywhere(*child, kLocal, v)) continue;
    const auto all = *once(std::string(v.ids[kLocal]->ID(*child)), v);
    if (!samePredecessor(all, before, v)) continue;
    if (!std::ranges::all_of(std::array{kBase, kLocal, kRemote}, [&](size_t s) { return all[s]->Start >= last[s]; })) {
      continue;
    }
    for (size_t s = 0; s < 3; ++s) last[s] = all[s]->End;
    anchors.push_back(child);
  }
  anchors.push_back(nullptr);
  std::vector<Place> out;
  for (size_t i = 1; i < anchors.size(); ++i) {
    std::optional<Place> run = runBetween(anchors[i - 1], anchors[i], kLocal, v);
    if (!run) return std::nullopt;
    auto text = [&](size_t s) {
      return std::string_view(v.docs[s]->Source).substr(run->from[s], run->to[s] - run->from[s]);
    };
    if (text(kBase) != text(kLocal) || text(kBase) != text(kRemote)) out.push_back(*run);
  }
  return out;
}

// changedRuns is findChangedRuns, found once per merge.
std::optional<std::vector<Place>> changedRuns(Versions& v) {
  if (v.runs) return *v.runs;
  v.runs.emplace(findChangedRuns(v));
  return *v.runs;
}

// runPlace: the changed run of the root's children that holds child (of
// the given side).
std::optional<Place> runPlace(const Node& child, size_t side, Versions& v) {
  std::optional<std::vector<Place>> runs = changedRuns(v);
  if (!runs) return std::nullopt;
  for (const Place& run : *runs) {
    if (run.from[side] <= child.Start && child.End <= run.to[side]) return run;
  }
  return std::nullopt;
}

// enclosingPlace: start (of the given side) or its nearest ancestor below
// the root that exists once in every version; failing that, the run of the
// root's children that holds it.
std::optional<Place> enclosingPlace(const Node& start, size_t side, Versions& v) {
  const Node* child = nullptr;
  for (const Node* e = &start; e != nullptr && e != v.docs[side]->Root; e = e->Parent) {
    if (auto all = once(std::string(v.ids[side]->ID(*e)), v)) return elementPlace(*all);
    child = e;
  }
  if (child == nullptr) return std::nullopt;
  return runPlace(*child, side, v);
}

// placeOf: the place of one conflict below the root; nothing when it has
// none of its own. A move touches two parents, so it has none.
std::optional<Place> placeOf(const Conflict& c, Versions& v) {
  if (IsMoveReason(c) || c.TargetID.empty() || c.TargetID == "root") return std::nullopt;
  for (size_t side : {kLocal, kRemote, kBase}) {
    auto found = v.byID[side].find(c.TargetID);
    if (found != v.byID[side].end() && found->second != nullptr) return enclosingPlace(*found->second, side, v);
  }
  return std::nullopt;
}

// placesOf: the places of all conflicts, in local's order, those that
// overlap united; nothing means the whole document.
std::optional<std::vector<Place>> placesOf(const std::vector<Conflict>& conflicts, Versions& v) {
  std::vector<Place> places;
  if (!v.ids[kLocal]) return std::nullopt;
  for (const Conflict& c : conflicts) {
    if (c.Reason == reason::kProlog) return std::nullopt;
    if (std::optional<Place> place = placeOf(c, v)) {
      places.push_back(*place);
      continue;
    }
    // A conflict on the root's child list, or one that names no single
    // place (a move, siblings matched by content): the runs of the root's
    // children that changed.
    std::optional<std::vector<Place>> runs = changedRuns(v);
    if (!runs || runs->empty()) return std::nullopt;
    places.insert(places.end(), runs->begin(), runs->end());
  }
  std::sort(places.begin(), places.end(),
            [](const Place& a, const Place& b) { return a.from[kLocal] < b.from[kLocal]; });
  std::vector<Place> united;
  for (const Place& p : places) {
    // Elements nest or lie apart, and a run holds the elements in it: one
    // that starts inside the last kept place is united with it.
    if (!united.empty() && p.from[kLocal] < united.back().to[kLocal]) {
      Place& last = united.back();
      if (p.named != last.named && p.to[kLocal] > last.to[kLocal]) last.named = v.docs[kLocal]->Root;
      last.run = last.run || p.run;
      for (size_t s = 0; s < 3; ++s) {
        last.from[s] = std::min(last.from[s], p.from[s]);
        last.to[s] = std::max(last.to[s], p.to[s]);
      }
      continue;
    }
    united.push_back(p);
  }
  // Spliced into each version in local's order, the places must follow one
  // another there too.
  for (size_t i = 1; i < united.size(); ++i) {
    for (size_t s = 0; s < 3; ++s) {
      if (united[i].from[s] < united[i - 1].to[s]) return std::nullopt;
    }
  }
  return united;
}

// spliced: source with each place's text (of the given side) replaced by
// its new text; places are in order and apart.
std::string spliced(std::string_view source, const std::vector<Place>& places, const std::vector<std::string>& texts,
                    size_t side) {
  std::string out;
  size_t at = 0;
  for (size_t i = 0; i < places.size(); ++i) {
    out.append(source.substr(at, places[i].from[side] - at));
    out.append(texts[i]);
    at = places[i].to[side];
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
      if (g.Status == prepare::kMissing || g.Status == prepare::kByContent) missingBefore.insert(g.Path);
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
  auto textOf = [&v](const Place& p, size_t side) {
    return std::string_view(v.docs[side]->Source).substr(p.from[side], p.to[side] - p.from[side]);
  };
  for (const Place& p : places) {
    auto lines = MergeLines(textOf(p, kBase), textOf(p, kLocal), textOf(p, kRemote));
    if (!lines) return Fail(lines.error());
    if (!*lines) return std::nullopt;
    merged.push_back(std::move(**lines));
  }
  std::array<std::string, 3> edited;
  for (size_t side : {kLocal, kRemote}) {
    auto bytes = v.docs[side]->Format.Encode(spliced(v.docs[side]->Source, places, merged, side));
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
  auto v = readVersions({base, local, remote}, db, options);
  if (!v) return Fail(v.error());
  std::optional<std::vector<Place>> places = placesOf(structural.Conflicts, **v);
  Attempt attempt = places ? mergePlaces(base, *places, **v, options) : mergeWholeDocument(**v);
  if (!attempt) return Fail(attempt.error());
  bool kept = *attempt && acceptable(**attempt, **v, db);
  // Runs of the root's children stand for the whole document, which was
  // merged by lines before there were runs: it is still tried.
  if (!kept && places && std::ranges::any_of(*places, [](const Place& p) { return p.run; })) {
    places.reset();
    attempt = mergeWholeDocument(**v);
    if (!attempt) return Fail(attempt.error());
    kept = *attempt && acceptable(**attempt, **v, db);
  }
  if (!kept) return structural;

  Result out;
  out.Data = std::move(**attempt);
  out.Learned = std::move(structural.Learned);
  if (places) {
    for (const Place& p : *places) out.MergedByLines.push_back((*v)->ids[kLocal]->Path(*p.named));
  } else {
    out.MergedByLines.push_back("/");
  }
  return out;
}

}  // namespace tarnel::merge
