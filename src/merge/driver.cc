// The merge from bytes to bytes: parse, check roots and rules, detect moves,
// merge the roots, unite carried conflicts, check what lies outside the
// root, and either write and re-check the result or build the preview.
#include "merge/driver.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <optional>
#include <unordered_set>

#include "base/memory.h"
#include "base/parallel.h"
#include "base/side.h"
#include "base/stack_thread.h"
#include "base/text.h"
#include "merge/conflict_markers.h"
#include "merge/engine.h"
#include "merge/line_fallback.h"
#include "merge/reads_back.h"
#include "merge/unparsed_lines.h"
#include "prepare/analyze.h"
#include "rules/validate.h"
#include "xmltree/encoding.h"
#include "xmltree/parse.h"
#include "xmltree/write_pieces.h"

namespace tarnel::merge {

struct KeptResult {
  // The merged tree, local's, and remote, whose nodes it holds; or none.
  std::unique_ptr<xmltree::Document> tree, remote;
  std::string_view taken;  // without a tree: the input taken whole
};

base::Result<void> Result::WriteData(const std::function<base::Result<void>(std::string_view)>& put) const {
  if (Kept == nullptr) return Data.empty() ? base::Result<void>{} : put(Data);
  if (Kept->tree != nullptr) return xmltree::WriteBytesInPieces(*Kept->tree, put);
  return put(Kept->taken);
}

namespace {

// The document level around the root, as ranges of a document's parts: the
// XML declaration (when there is one), what stands between it and the root,
// and what follows the root.
struct Outside {
  struct Range {
    size_t from = 0, to = 0;
  };
  const xmltree::Document& doc;
  Range declaration, prolog, epilog;

  explicit Outside(const xmltree::Document& d) : doc(d) {
    const std::vector<xmltree::Part>& parts = d.Parts;
    if (!parts.empty() && isDeclaration(parts.front())) declaration.to = 1;
    size_t root = declaration.to;
    while (root < parts.size() && parts[root].Kind != xmltree::PartKind::Element) root++;
    prolog = Range{declaration.to, root};
    epilog = Range{std::min(root + 1, parts.size()), parts.size()};
  }
  std::string text(Range range) const {
    std::string out;
    for (size_t i = range.from; i < range.to; i++) out += doc.Parts[i].Raw();
    return out;
  }
  void append(std::vector<xmltree::Part>& parts, Range range) const {
    parts.insert(parts.end(), doc.Parts.begin() + range.from, doc.Parts.begin() + range.to);
  }

  static bool isDeclaration(const xmltree::Part& p) {
    return p.Kind == xmltree::PartKind::Instruction && p.Raw().size() > 5 && p.Raw().starts_with("<?xml") &&
           base::IsASCIISpace(p.Raw()[5]);
  }
};

// declaredEncoding: the encoding a declaration names, in lower case; empty
// when it names none.
std::string declaredEncoding(std::string_view declaration) {
  std::string out(xmltree::DeclarationEncoding(declaration).value_or(""));
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// withoutEncoding: the declaration without its encoding pseudo-attribute.
// That follows the file's physical encoding, which is each side's own
// business (the result keeps local's); the rest is the document's.
std::string withoutEncoding(std::string_view declaration) {
  const std::optional<std::string_view> name = xmltree::DeclarationEncoding(declaration);
  if (!name) return std::string(declaration);
  const size_t at = static_cast<size_t>(name->data() - declaration.data());
  size_t from = at - 1;  // the opening quote
  while (base::IsASCIISpace(declaration[from - 1]) || declaration[from - 1] == '=') from--;
  from -= std::string_view("encoding").size();
  while (base::IsASCIISpace(declaration[from - 1])) from--;
  return std::string(declaration.substr(0, from)) + std::string(declaration.substr(at + name->size() + 1));
}

// mergeOutside merges what lies outside the root into local; false, with
// local unchanged, when the sides changed it differently. A declaration
// only remote changed is taken when it names the encoding local's does,
// since the result is written in local's encoding and is not re-encoded.
// The rest outside the root must be the same everywhere, or, relaxed,
// merges three ways: what stands before the root, and what follows it.
bool mergeOutside(const xmltree::Document& bd, xmltree::Document& ld, const xmltree::Document& rd, bool relaxed) {
  const Outside b(bd), l(ld), r(rd);
  bool agree = true;
  const Outside* declaration = &l;
  {
    const std::string bt = b.text(b.declaration), lt = l.text(l.declaration), rt = r.text(r.declaration);
    switch (pick(withoutEncoding(bt), withoutEncoding(lt), withoutEncoding(rt))) {
      case Pick::Local:
        break;
      case Pick::Remote:
        agree = declaredEncoding(lt) == declaredEncoding(rt);
        declaration = &r;
        break;
      case Pick::Differ:
        agree = false;
        break;
    }
  }
  auto side = [&](Outside::Range Outside::*range) -> const Outside* {
    switch (pick(b.text(b.*range), l.text(l.*range), r.text(r.*range))) {
      case Pick::Local:
        return &l;
      case Pick::Remote:
        return &r;
      case Pick::Differ:
        break;
    }
    agree = false;
    return &l;
  };
  const Outside* prolog = &l;
  const Outside* epilog = &l;
  if (relaxed) {
    prolog = side(&Outside::prolog);
    epilog = side(&Outside::epilog);
  } else {
    const std::string localRest = l.text(l.prolog) + l.text(l.epilog);
    agree =
        agree && b.text(b.prolog) + b.text(b.epilog) == localRest && r.text(r.prolog) + r.text(r.epilog) == localRest;
  }
  if (!agree) return false;
  if (declaration == &l && prolog == &l && epilog == &l) return true;
  std::vector<xmltree::Part> parts;
  declaration->append(parts, declaration->declaration);
  prolog->append(parts, prolog->prolog);
  parts.push_back(ld.Parts[l.prolog.to]);
  epilog->append(parts, epilog->epilog);
  ld.Parts = std::move(parts);
  return true;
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

// betweenSteps hands what the last step of a merge freed back to the
// system. The move checks and the child merge each build and drop working
// data as long as a tree, partly on threads of their own, and each thread
// draws on a heap of its own: what one step frees stays resident where the
// next step, on other threads, does not reuse it. Handed back, it costs a
// millisecond or so and the faults of touching that much again, and the
// peak is that of the largest step instead of a sum of steps. (Parsing and
// the analysis leave little behind, and are not worth the faults.)
void betweenSteps() { base::ReleaseFreeMemory(); }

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

// unmerged: the merge when there is nothing to merge, as bytes of an input:
// both sides alike (local's), or one side as in base (the other side's).
// Bytes, not trees, decide: any byte a side changed, a line end or the
// encoding included, is that side's change, and is taken whole.
std::optional<std::string_view> unmerged(std::string_view base, std::string_view local, std::string_view remote) {
  if (local == remote || base == remote) return local;
  if (base == local) return remote;
  return std::nullopt;
}

}  // namespace

namespace {

// mergeParsed is the merge of three parsed documents; base goes as soon as
// nothing refers to it. With inPieces, a clean result that is known to read
// back takes local and remote along as the tree to write.
base::Result<Result> mergeParsed(std::unique_ptr<xmltree::Document>& base, std::unique_ptr<xmltree::Document>& local,
                                 std::unique_ptr<xmltree::Document>& remote, const rules::Database& db,
                                 const std::vector<Conflict>& pending, const Options& options, bool keepPartial,
                                 bool inPieces) {
  const bool relaxed = options.Relaxed;
  xmltree::Document& bd = *base;
  xmltree::Document& ld = *local;
  xmltree::Document& rd = *remote;
  Result out;
  if (ld.Root->Name() != bd.Root->Name() || rd.Root->Name() != bd.Root->Name()) {
    if (!relaxed || ld.Root->Name() != rd.Root->Name()) {
      out.Conflicts.push_back(Conflict{"/", std::string(reason::kRootsDiffer), "root", {}});
      return out;
    }
    // Relaxed, a root both sides renamed alike is a change they share: base
    // is read as if it had the new name, so that its elements still
    // correspond to theirs. Only the expanded name changes; base's text,
    // written for a preview, stays as read. Local outlives base.
    bd.Root->SetName(bd.Root->LexicalName(), ld.Root->Name());
  }

  // The analysis refers to every element; only its verdict is kept.
  std::shared_ptr<const IdentityScope> scope;
  std::vector<rules::Rule> learned;
  {
    auto report = prepare::Analyze({&bd, &ld, &rd}, db, InferenceOf(options));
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
  e.relaxed = relaxed;
  e.byContent = options.ByContent;

  e.checkMoves(*bd.Root, *ld.Root, *rd.Root);
  betweenSteps();
  e.node(bd.Root, ld.Root, rd.Root);
  e.forgetMoves();
  betweenSteps();
  for (const Conflict& c : pending) carry(e.conflicts, c);
  if (!mergeOutside(bd, ld, rd, relaxed)) e.conflict(*ld.Root, reason::kProlog);

  out.Conflicts = e.conflicts;
  out.Learned = e.learned;
  if (!out.Conflicts.empty()) {
    if (keepPartial) out.PartialData = ld.Bytes().value_or("");
    out.PreviewData = e.previewBaseConflicts(bd, ld, rd);
    return out;
  }

  // The result refers to local and remote elements only: base can go before
  // it is written.
  base.reset();
  const bool readsBack = ReadsBack(ld, {&rd});
  if (readsBack && inPieces) {
    out.Kept = std::make_shared<const KeptResult>(KeptResult{std::move(local), std::move(remote), {}});
    return out;
  }
  base::Result<std::string> data = ld.Bytes();
  if (!data) return Fail(data.error());
  base::Result<bool> same = readsBack ? base::Result<bool>(true) : sameExpandedNamesAs(*ld.Root, *data);
  if (!same) return Fail(Wrap("invalid merged result: ", same.error()));
  if (!*same) {
    Result changed;
    changed.Conflicts.push_back(Conflict{e.ids.Path(*ld.Root), std::string(reason::kNamespaceContext), "root", {}});
    changed.Learned = std::move(out.Learned);
    return changed;
  }
  out.Data = std::move(*data);
  return out;
}

}  // namespace

prepare::Inference InferenceOf(const Options& options) {
  return prepare::Inference{.Enabled = true,
                            .PerPlace = options.Relaxed,
                            .ByContent = {.Everywhere = options.Relaxed, .Paths = options.ByContent}};
}

namespace {

// mergeInputs is the merge from bytes; takeUnmerged lets an input that needs
// no merging be the result as it is.
base::Result<Result> mergeInputs(std::string_view base, std::string_view local, std::string_view remote,
                                 const rules::Database& db, const std::vector<Conflict>& pending,
                                 const Options& options, bool takeUnmerged) {
  // Named, not bound: a structured binding cannot be captured by every
  // compiler the project is built with (the fuzzing one).
  std::array<Parsed, 3> parsed = parseInputs(base, local, remote);
  Parsed& b = parsed[base::Index(base::Side::Base)];
  Parsed& l = parsed[base::Index(base::Side::Local)];
  Parsed& r = parsed[base::Index(base::Side::Remote)];
  std::optional<base::Error> unreadable;
  if (!b) {
    unreadable = Wrap("base: ", b.error());
  } else if (!l) {
    unreadable = Wrap("local: ", l.error());
  } else if (!r) {
    unreadable = Wrap("remote: ", r.error());
  }
  if (unreadable) {
    if (!options.FallbackLines && !options.ConflictMarkers) return Fail(*unreadable);
    return MergeUnparsedByLines(base, local, remote, *unreadable, options);
  }
  // With nothing to merge no rule is needed, none is inferred or learned,
  // and the bytes taken are the result exactly. The inputs have all been
  // read as documents first, so that what is written is one that reads
  // back, in an encoding that is handled, and an input that does not read
  // is reported as in any other merge. Carried conflicts still need their
  // decisions, so they take the full merge.
  const std::optional<std::string_view> taken = unmerged(base, local, remote);
  if (takeUnmerged && taken && pending.empty()) {
    if (base::Result<void> valid = rules::Validate(db); !valid) return Fail(valid.error());
    Result out;
    if (options.WriteInPieces) {
      out.Kept = std::make_shared<const KeptResult>(KeptResult{nullptr, nullptr, *taken});
    } else {
      out.Data = std::string(*taken);
    }
    return out;
  }
  // The merges the fallbacks run read their results as bytes.
  Options checking = options;
  checking.WriteInPieces = false;
  std::optional<base::Result<Result>> merged;
  base::Result<void> ran = base::RunWithStack(kMergeStack, [&] {
    const bool marking = options.ConflictMarkers && pending.empty();
    merged = mergeParsed(*b, *l, *r, db, pending, options, options.KeepPartial || marking, options.WriteInPieces);
    // Conflicts carried from an interactive session are that session's to
    // resolve: the fallback serves merges that start afresh.
    if (options.FallbackLines && pending.empty() && merged->has_value()) {
      Options byLines = checking;
      byLines.ConflictMarkers.reset();  // the merges it runs only check a result
      merged = MergeConflictsByLines(base, local, remote, db, std::move(**merged), byLines);
    }
  });
  if (!ran) return Fail(ran.error());
  if (options.ConflictMarkers && pending.empty() && merged->has_value() && !(*merged)->Conflicts.empty()) {
    // The writer reads the inputs again; the trees of this merge can go.
    b->reset();
    l->reset();
    r->reset();
    auto marked = WriteConflictMarkers(base, local, remote, db, **merged, checking);
    if (!marked) return Fail(marked.error());
    (*merged)->MarkedData = std::move(*marked);
    if (!options.KeepPartial) (*merged)->PartialData.clear();
  }
  return std::move(*merged);
}

}  // namespace

base::Result<Result> MergeWithPendingConflicts(std::string_view base, std::string_view local, std::string_view remote,
                                               const rules::Database& db, const std::vector<Conflict>& pending,
                                               const Options& options) {
  return mergeInputs(base, local, remote, db, pending, options, true);
}

base::Result<Result> MergeStructurally(std::string_view base, std::string_view local, std::string_view remote,
                                       const rules::Database& db, const std::vector<Conflict>& pending,
                                       const Options& options) {
  return mergeInputs(base, local, remote, db, pending, options, false);
}

}  // namespace tarnel::merge
