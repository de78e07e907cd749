// The two sides of every block come from two merges: the merge as asked
// (local's state where it conflicts) and the same merge with local and
// remote swapped (remote's state there). So each section holds what merged
// cleanly inside the element too. An element that only one result has is
// an empty section on the other side; an edited element whose deletion
// conflicts, which both results leave out, is taken from its side's input.
// Elements are found in all of them by node ID under the rules of the
// merge as asked.
#include "merge/conflict_markers.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "base/side.h"
#include "merge/element_index.h"
#include "merge/identity_scope.h"
#include "merge/line_merge.h"
#include "prepare/analyze.h"
#include "xmltree/parse.h"

namespace tarnel::merge {

namespace {

using xmltree::Node;

// A range of whole lines of a text, [from, to).
struct Lines {
  size_t from = 0, to = 0;
};

// linesOf: the lines element fills alone in its document's text, the
// indentation before it and the line end after it included; none when it
// shares a line with other content.
std::optional<Lines> linesOf(const Node& element) {
  const std::string_view text = element.owner()->Source;
  size_t from = element.Start, to = element.End;
  while (from > 0 && (text[from - 1] == ' ' || text[from - 1] == '\t')) from--;
  if (from > 0 && text[from - 1] != '\n') return std::nullopt;
  while (to < text.size() && (text[to] == ' ' || text[to] == '\t' || text[to] == '\r')) to++;
  if (to >= text.size() || text[to] != '\n') return std::nullopt;
  return Lines{from, to + 1};
}

std::string_view textOf(const Node& element, Lines lines) {
  return element.owner()->Source.substr(lines.from, lines.to - lines.from);
}

// One marker block: the lines it replaces in the local-side result and the
// texts of its three sections.
struct Block {
  Lines ours;
  std::string_view local, base, remote;
};

// The versions the blocks are drawn from: the result with local's state at
// the conflicts (whose text stands outside the blocks), the one with
// remote's state there, base, and the inputs local and remote, which hold
// the edited element of a deletion conflict that both results leave out.
// The inputs are indexed when a block first needs them.
struct Sources {
  ElementIndex ours, theirs;
  std::shared_ptr<const IdentityScope> scope;
  mutable std::array<std::unique_ptr<xmltree::Document>, 3> inputs;
  mutable std::array<std::optional<ElementIndex>, 3> indexed;

  const ElementIndex& input(base::Side side) const {
    const size_t i = base::Index(side);
    if (!indexed[i]) indexed[i] = IndexElements(std::move(inputs[i]), scope);
    return *indexed[i];
  }
  const ElementIndex& base() const { return input(base::Side::Base); }
  const ElementIndex& local() const { return input(base::Side::Local); }
  const ElementIndex& remote() const { return input(base::Side::Remote); }
};

// sectionOf: the lines of element, empty when there is none; none when it
// has no lines of its own.
std::optional<std::string_view> sectionOf(const Node* element) {
  if (element == nullptr) return std::string_view();
  const std::optional<Lines> lines = linesOf(*element);
  if (!lines) return std::nullopt;
  return textOf(*element, *lines);
}

// anchorInOurs: where an element that the local-side result lacks goes in
// it: after the lines of its nearest preceding sibling (in the version v it
// comes from) that the local-side result has, or before those of its
// nearest following one.
std::optional<size_t> anchorInOurs(const Node& element, const ElementIndex& v, const Sources& s) {
  const std::vector<Node*> siblings = element.Parent->Children();
  const auto self = std::find(siblings.begin(), siblings.end(), &element);
  for (auto it = self; it != siblings.begin();) {
    --it;
    if (const Node* there = s.ours.find(std::string(v.ids->ID(**it)))) {
      const std::optional<Lines> lines = linesOf(*there);
      return lines ? std::optional<size_t>(lines->to) : std::nullopt;
    }
  }
  for (auto it = self + 1; it != siblings.end(); ++it) {
    if (const Node* there = s.ours.find(std::string(v.ids->ID(**it)))) {
      const std::optional<Lines> lines = linesOf(*there);
      return lines ? std::optional<size_t>(lines->from) : std::nullopt;
    }
  }
  return std::nullopt;
}

// blockAt: the block of the element with id, or of its nearest ancestor
// below the root that can be one and whose sides differ; none when only
// the root could. Without base, the base section is left empty.
std::optional<Block> blockAt(std::string id, const Sources& s, bool withBase) {
  while (id != "root") {
    const Node* o = s.ours.find(id);
    const Node* t = s.theirs.find(id);
    const bool unique = !s.ours.ambiguous(id) && !s.theirs.ambiguous(id);
    // An element both results lack is a deletion that conflicts with an
    // edit: each section shows its side's input.
    const Node* l = o != nullptr || t != nullptr ? o : s.local().find(id);
    const Node* r = o != nullptr || t != nullptr ? t : s.remote().find(id);
    // The element as the results have it, else as an input has it.
    const ElementIndex* owner = nullptr;
    const Node* any = nullptr;
    auto consider = [&](const ElementIndex& v, const Node* e) {
      if (any == nullptr && e != nullptr) owner = &v, any = e;
    };
    consider(s.ours, o);
    consider(s.theirs, t);
    if (any == nullptr) consider(s.local(), l);
    if (any == nullptr) consider(s.remote(), r);
    if (any == nullptr) consider(s.base(), s.base().find(id));
    if (any == nullptr || any->Parent == nullptr) return std::nullopt;
    std::optional<Lines> ours;
    if (o != nullptr) {
      ours = linesOf(*o);
    } else if (std::optional<size_t> at = anchorInOurs(*any, *owner, s)) {
      ours = Lines{*at, *at};
    }
    const std::optional<std::string_view> local = sectionOf(l), remote = sectionOf(r),
                                          base = withBase ? sectionOf(s.base().find(id)) : std::string_view();
    // Sections that are the same hold no conflict: it lies around the
    // element (a comment that travels with it), and the parent holds it.
    if (unique && ours && local && remote && base && *local != *remote) return Block{*ours, *local, *base, *remote};
    id = std::string(owner->ids->ID(*any->Parent));
  }
  return std::nullopt;
}

// ordered sorts blocks in the local-side text and leaves out those within
// another; none when two overlap.
std::optional<std::vector<Block>> ordered(std::vector<Block> blocks) {
  // Distinct elements on lines of their own nest or lie apart, so equal
  // starts are one element twice, or an empty section before a block.
  std::sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) {
    return std::tie(a.ours.from, a.ours.to) < std::tie(b.ours.from, b.ours.to);
  });
  std::vector<Block> out;
  for (const Block& b : blocks) {
    if (!out.empty() && b.ours.from < out.back().ours.to) {
      if (b.ours.to > out.back().ours.to) return std::nullopt;
      continue;
    }
    if (!out.empty() && b.ours.from == out.back().ours.from && b.ours.to == out.back().ours.to) continue;
    out.push_back(b);
  }
  return out;
}

std::string_view lineEndOf(std::string_view text) {
  const size_t lf = text.find('\n');
  return lf != std::string_view::npos && lf > 0 && text[lf - 1] == '\r' ? "\r\n" : "\n";
}

// splitLines: text as lines, each with its line end.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size() - 1) + 1;
    out.push_back(text.substr(0, end));
    text.remove_prefix(end);
  }
  return out;
}

std::string joined(std::span<const std::string_view> lines) {
  std::string out;
  for (std::string_view line : lines) out += line;
  return out;
}

// The writer of blocks in one style.
struct Writer {
  const Markers& markers;
  std::string_view eol;

  std::string marker(char c, const std::string& label) const {
    std::string out(static_cast<size_t>(std::max(markers.Size, 1)), c);
    if (!label.empty()) out += " " + label;
    return out + std::string(eol);
  }

  // write appends the block.
  void write(const Block& b, std::string& out) const {
    const std::vector<std::string_view> local = splitLines(b.local), remote = splitLines(b.remote),
                                        base = splitLines(b.base);
    // Lines all three share at the ends of the element stand outside the
    // block, and so, but in the style that shows whole sides beside base,
    // do the lines local and remote share there, as git writes them.
    const Ends all = sharedEnds({local, remote, base});
    const Ends sides = markers.Style == ConflictStyle::Diff3 ? all : sharedEnds({local, remote});
    const std::span<const std::string_view> l(local), r(remote), bs(base);
    out += joined(l.first(sides.head));
    out += marker('<', markers.LocalLabel);
    out += joined(l.subspan(sides.head, local.size() - sides.head - sides.tail));
    if (markers.Style != ConflictStyle::Merge) {
      out += marker('|', markers.BaseLabel);
      out += joined(bs.subspan(all.head, base.size() - all.head - all.tail));
    }
    out += marker('=', "");
    out += joined(r.subspan(sides.head, remote.size() - sides.head - sides.tail));
    out += marker('>', markers.RemoteLabel);
    out += joined(l.last(sides.tail));
  }

  // The number of lines some texts share at their beginnings and ends,
  // never counting a line twice.
  struct Ends {
    size_t head = 0, tail = 0;
  };
  static Ends sharedEnds(std::initializer_list<std::span<const std::string_view>> texts) {
    size_t shortest = SIZE_MAX;
    for (auto t : texts) shortest = std::min(shortest, t.size());
    auto same = [&](auto lineOf) {
      const std::string_view first = lineOf(*texts.begin());
      return std::ranges::all_of(texts, [&](auto t) { return lineOf(t) == first; });
    };
    Ends e;
    while (e.head < shortest && same([&](auto t) { return t[e.head]; })) e.head++;
    while (e.tail < shortest - e.head && same([&](auto t) { return t[t.size() - 1 - e.tail]; })) e.tail++;
    return e;
  }
};

// withBlocks: the local-side text with each block replaced by what section
// gives for it.
template <class Section>
std::string withBlocks(std::string_view ours, const std::vector<Block>& blocks, Section section) {
  std::string out;
  size_t at = 0;
  for (const Block& b : blocks) {
    out.append(ours.substr(at, b.ours.from - at));
    section(b, out);
    at = b.ours.to;
  }
  out.append(ours.substr(at));
  return out;
}

// conflictIDs: the elements the conflicts are on; none when one is on the
// whole document or on no element. Only the merge as asked decides where
// the blocks are: the swapped merge may find conflicts of its own (an order
// of additions, say) where the merge as asked was clean.
std::optional<std::vector<std::string>> conflictIDs(const Result& ours) {
  std::vector<std::string> out;
  for (const Conflict& c : ours.Conflicts) {
    if (c.TargetID.empty() || c.TargetID == "root") return std::nullopt;
    out.push_back(c.TargetID);
  }
  return out;
}

// scopeOf: the identities of the merge as asked, as its analysis found
// them; none when its rules are not ready. The analysis goes once it is
// known.
std::shared_ptr<const IdentityScope> scopeOf(const std::array<std::unique_ptr<xmltree::Document>, 3>& inputs,
                                             const rules::Database& db, const Options& options) {
  auto report = prepare::Analyze({inputs[0].get(), inputs[1].get(), inputs[2].get()}, db, InferenceOf(options));
  if (!report || !report->Ready) return nullptr;
  return std::make_shared<const IdentityScope>(IdentityScopeOf(*report, *inputs[1]->Root));
}

// elementBlocks writes the merge with a block per conflicting element; none
// when the blocks cannot express it safely.
std::optional<std::string> elementBlocks(std::string_view base, std::string_view local, std::string_view remote,
                                         const rules::Database& db, const Result& ours, const Result& theirs,
                                         const Options& options) {
  const std::optional<std::vector<std::string>> ids = conflictIDs(ours);
  if (!ids || ids->empty() || ours.PartialData.empty()) return std::nullopt;
  std::array<std::unique_ptr<xmltree::Document>, 3> inputs;
  const std::array<std::string_view, 3> texts{base, local, remote};
  for (size_t side = 0; side < 3; ++side) {
    auto parsed = xmltree::ParseBorrowed(texts[side]);
    if (!parsed) return std::nullopt;
    inputs[side] = std::move(*parsed);
  }
  const std::shared_ptr<const IdentityScope> scope = scopeOf(inputs, db, options);
  if (scope == nullptr) return std::nullopt;

  std::optional<ElementIndex> o = IndexedVersion(ours.PartialData, scope);
  std::optional<ElementIndex> t = IndexedVersion(theirs.PartialData.empty() ? theirs.Data : theirs.PartialData, scope);
  if (!o || !t) return std::nullopt;
  const Sources s{std::move(*o), std::move(*t), scope, std::move(inputs), {}};

  std::vector<Block> found;
  for (const std::string& id : *ids) {
    std::optional<Block> block = blockAt(id, s, options.ConflictMarkers->Style != ConflictStyle::Merge);
    if (!block) return std::nullopt;
    found.push_back(*block);
  }
  const std::optional<std::vector<Block>> blocks = ordered(std::move(found));
  if (!blocks) return std::nullopt;

  const std::string_view text = s.ours.doc->Source;
  const xmltree::Format& format = s.ours.doc->Format;
  const Writer writer{*options.ConflictMarkers, lineEndOf(text)};
  const std::string marked = withBlocks(text, *blocks, [&](const Block& b, std::string& out) { writer.write(b, out); });
  // Every remote section taken must still be a document.
  auto allRemote = format.Encode(withBlocks(text, *blocks, [](const Block& b, std::string& out) { out += b.remote; }));
  if (!allRemote || !xmltree::Parse(*allRemote)) return std::nullopt;
  auto bytes = format.Encode(marked);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// wholeDocument: git's line merge of the whole document. Files in UTF-8
// (with a byte-order mark or without) are merged as bytes, exactly as git
// merges them; other encodings as decoded text, written in local's.
base::Result<std::string> wholeDocument(std::string_view base, std::string_view local, std::string_view remote,
                                        const Markers& markers) {
  auto b = xmltree::ParseBorrowed(base), l = xmltree::ParseBorrowed(local), r = xmltree::ParseBorrowed(remote);
  const bool decoded =
      b && l && r &&
      !((*b)->Format.Encoding == "UTF-8" && (*l)->Format.Encoding == "UTF-8" && (*r)->Format.Encoding == "UTF-8");
  if (decoded) {
    auto merged = MergeLinesWithMarkers((*b)->Source, (*l)->Source, (*r)->Source, markers);
    if (!merged) return Fail(merged.error());
    if (auto bytes = (*l)->Format.Encode(merged->Text)) return std::move(*bytes);
  }
  auto merged = MergeLinesWithMarkers(base, local, remote, markers);
  if (!merged) return Fail(merged.error());
  return std::move(merged->Text);
}

}  // namespace

base::Result<std::string> WriteConflictMarkers(std::string_view base, std::string_view local, std::string_view remote,
                                               const rules::Database& db, const Result& merged,
                                               const Options& options) {
  Options swapped;
  swapped.Relaxed = options.Relaxed;
  swapped.KeepPartial = true;
  if (!merged.NeedsRules && !merged.PartialData.empty()) {
    auto theirs = MergeWithPendingConflicts(base, remote, local, db, {}, swapped);
    std::optional<std::string> marked;
    if (theirs && !theirs->NeedsRules) marked = elementBlocks(base, local, remote, db, merged, *theirs, options);
    if (marked) return std::move(*marked);
  }
  return wholeDocument(base, local, remote, *options.ConflictMarkers);
}

}  // namespace tarnel::merge
