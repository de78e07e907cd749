// The merge from bytes to bytes: parse, check roots and rules, detect moves,
// merge the roots, unite carried conflicts, check what lies outside the
// root, and either write and re-check the result or build the preview.
#include "merge/driver.h"

#include <array>
#include <memory>
#include <optional>
#include <unordered_set>

#include "base/parallel.h"
#include "base/side.h"
#include "base/stack_thread.h"
#include "merge/engine.h"
#include "merge/line_fallback.h"
#include "prepare/analyze.h"
#include "xmltree/parse.h"

namespace tarnel::merge {

namespace {

// outer: everything at document level except the root and the declaration.
std::string outer(const xmltree::Document& doc) {
  std::string out;
  for (const xmltree::Part& p : doc.Parts) {
    if (p.Kind == xmltree::PartKind::Element) continue;
    if (p.Kind == xmltree::PartKind::Instruction && p.Raw.starts_with("<?xml ")) continue;
    out.append(p.Raw);
  }
  return out;
}

using Parsed = base::Result<std::unique_ptr<xmltree::Document>>;

// The three parses are independent, and they are much of the cost of a
// large merge. The inputs outlive the call, so the documents view them
// instead of copying them.
std::array<Parsed, 3> parseInputs(std::string_view base, std::string_view local, std::string_view remote) {
  std::array<Parsed, 3> out;
  base::SideBySide(base.size() + local.size() + remote.size(),
                   {[&] { out[base::Index(base::Side::Base)] = xmltree::ParseBorrowed(base); },
                    [&] { out[base::Index(base::Side::Local)] = xmltree::ParseBorrowed(local); },
                    [&] { out[base::Index(base::Side::Remote)] = xmltree::ParseBorrowed(remote); }});
  return out;
}

// The merge recurses once per level of nesting (node, then children, then
// node again), so it runs on a thread whose stack holds the deepest nesting
// the parser admits at kStackPerLevel bytes a level, and room for the work
// around it. A level takes about 200 bytes in an optimised build and about
// 400 in the sanitized one: the budget is ten times that, and stack that is
// never reached costs no memory. The whole merge after parsing runs there,
// so that what the analysis frees is at hand for the merge.
constexpr size_t kStackPerLevel = size_t{4} << 10;
constexpr size_t kMergeStack = size_t{xmltree::kMaxDepth} * kStackPerLevel + (size_t{1} << 20);

bool isMove(const Conflict& c) { return IsMoveReason(c) && !c.RelatedIDs.empty(); }

// carry unites a conflict of an earlier comparison with the fresh ones.
void carry(std::vector<Conflict>& conflicts, const Conflict& c) {
  for (Conflict& fresh : conflicts) {
    if (fresh.TargetID != c.TargetID) continue;
    if (fresh.Reason != c.Reason && !(isMove(fresh) && isMove(c))) continue;
    fresh.Reason = c.Reason;
    std::unordered_set<std::string> held(fresh.RelatedIDs.begin(), fresh.RelatedIDs.end());
    for (const std::string& id : c.RelatedIDs) {
      if (held.insert(id).second) fresh.RelatedIDs.push_back(id);
    }
    return;
  }
  conflicts.push_back(c);
}

}  // namespace

namespace {

// mergeParsed is the merge of three parsed documents; base goes as soon as
// nothing refers to it.
base::Result<Result> mergeParsed(std::unique_ptr<xmltree::Document>& base, xmltree::Document& ld, xmltree::Document& rd,
                                 const rules::Database& db, const std::vector<Conflict>& pending) {
  xmltree::Document& bd = *base;
  Result out;
  if (ld.Root->Name != bd.Root->Name || rd.Root->Name != bd.Root->Name) {
    out.Conflicts.push_back(Conflict{"/", std::string(reason::kRootsDiffer), "root", {}});
    return out;
  }

  // The analysis refers to every element; only its verdict is kept.
  std::shared_ptr<const IdentityScope> scope;
  std::vector<rules::Rule> learned;
  {
    auto report = prepare::Analyze({&bd, &ld, &rd}, db, true);
    if (!report) return Fail(report.error());
    if (!report->Ready) {
      out.NeedsRules = true;
      out.Learned = report->Learned;
      for (const prepare::Group& g : report->Groups) {
        if (g.Status == prepare::kMissing) out.Conflicts.push_back(Conflict{g.Path, g.Message, "", {}});
      }
      return out;
    }
    scope = std::make_shared<const IdentityScope>(IdentityScopeOf(*report, *ld.Root));
    learned = std::move(report->Learned);
  }
  engine e(std::move(scope));
  e.learned = std::move(learned);

  e.checkMoves(*bd.Root, *ld.Root, *rd.Root);
  e.node(bd.Root, ld.Root, rd.Root);
  e.forgetMoves();
  for (const Conflict& c : pending) carry(e.conflicts, c);
  const std::string localOuter = outer(ld);
  if (outer(bd) != localOuter || outer(rd) != localOuter) e.conflict(*ld.Root, reason::kProlog);

  out.Conflicts = e.conflicts;
  out.Learned = e.learned;
  if (!out.Conflicts.empty()) {
    out.PreviewData = e.previewBaseConflicts(bd, ld);
    return out;
  }

  // The result refers to local and remote elements only: base can go before
  // it is written.
  base.reset();
  base::Result<std::string> data = ld.Bytes();
  if (!data) return Fail(data.error());
  base::Result<bool> same = sameExpandedNamesAs(*ld.Root, *data);
  if (!same) return Fail(Wrap("invalid merged result: ", same.error()));
  if (!*same) {
    Result changed;
    changed.Conflicts.push_back(
        Conflict{e.ids.Path(*ld.Root), std::string(reason::kNamespaceContext), "root", {}});
    changed.Learned = std::move(out.Learned);
    return changed;
  }
  out.Data = std::move(*data);
  return out;
}

}  // namespace

base::Result<Result> MergeWithPendingConflicts(std::string_view base, std::string_view local, std::string_view remote,
                                               const rules::Database& db, const std::vector<Conflict>& pending,
                                               const Options& options) {
  auto [b, l, r] = parseInputs(base, local, remote);
  if (!b) return Fail(Wrap("base: ", b.error()));
  if (!l) return Fail(Wrap("local: ", l.error()));
  if (!r) return Fail(Wrap("remote: ", r.error()));
  std::optional<base::Result<Result>> merged;
  base::Result<void> ran = base::RunWithStack(kMergeStack, [&] {
    merged = mergeParsed(*b, **l, **r, db, pending);
    // Conflicts carried from an interactive session are that session's to
    // resolve: the fallback serves merges that start afresh.
    if (options.FallbackLines && pending.empty() && merged->has_value()) {
      merged = MergeConflictsByLines(base, local, remote, db, std::move(**merged), options);
    }
  });
  if (!ran) return Fail(ran.error());
  return std::move(*merged);
}

}  // namespace tarnel::merge
