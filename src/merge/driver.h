// The merge engine's one entry point. MergeWithPendingConflicts parses the
// three versions of a document, checks that the rules can identify every
// repeated element (inferring what is missing), merges remote's changes into
// local structurally and returns either the merged bytes, in the local file's
// encoding and byte-order mark, or the conflicts together with a preview in
// which every conflicting place shows its base version.
//
// Conflicts are data, not errors: a merge that finds conflicts succeeds. An
// error means unreadable input ("base: ...", "local: ...", "remote: ..."), an
// invalid rules database, an unencodable result or a result that does not
// parse again ("invalid merged result: ..."). A result kept for writing in
// pieces fails to encode only as it is written.
//
// pending carries conflicts of an earlier comparison (the open move conflicts
// of an interactive session): a fresh conflict on the same target with the
// same reason, or any two move conflicts on the same target, are united;
// the others are appended. The database is only read; calls may run
// concurrently while nobody changes it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "merge/conflict.h"
#include "merge/markers.h"
#include "prepare/analyze.h"
#include "rules/database.h"

namespace tarnel::merge {

// A clean result kept for writing (Options::WriteInPieces): the merged tree
// with the documents its nodes belong to, or an input taken as it is.
struct KeptResult;

// The outcome of one merge.
struct Result {
  // merged bytes; empty whenever Conflicts is not, and when Kept holds them
  std::string Data;
  std::string PreviewData;           // with conflicts: the partial result, conflicts shown as in base
  std::vector<Conflict> Conflicts;   // in the order found
  std::vector<rules::Rule> Learned;  // rules inferred for this merge, to be stored by the caller
  bool NeedsRules = false;           // some group has no usable rule; nothing was merged
  // With Options::FallbackLines, the places that were merged by lines
  // instead: element paths, "/" for the whole document.
  std::vector<std::string> MergedByLines;
  // With Options::ConflictMarkers and conflicts: the result to write, in
  // local's encoding, with a marker block for each conflicting place.
  std::string MarkedData;
  // With Options::KeepPartial and conflicts: the partial result as bytes,
  // with local's state at every conflicting place.
  std::string PartialData;
  // Set when an input did not parse and the line merge of the whole
  // document that was kept does not parse either: which input did not, and
  // why ("local: XML at byte ...").
  std::string NotWellFormed;
  // With Options::WriteInPieces and no conflicts, the result when Data does
  // not hold it.
  std::shared_ptr<const KeptResult> Kept;

  // WriteData hands put the merged bytes in order, in pieces: Data's, or
  // those of what Kept holds. It fails as writing the merged tree fails (a
  // character that local's encoding lacks, with the message a merge that
  // gathers Data gives) or with put's first error.
  base::Result<void> WriteData(const std::function<base::Result<void>(std::string_view)>& put) const;
};

// What a merge may do beyond the strict structural merge, for real files
// that need it; everything is off by default.
struct Options {
  // Comments and processing instructions between children travel with the
  // element that follows them, and what lies before and after the root
  // merges three ways, instead of making the whole place one block. Where
  // no rule fits a name at every depth, or a stored rule does not fit one
  // place, one is inferred for the place that needs it, keys of several
  // values included, and inferred rules are not handed down. Siblings no
  // rule tells apart are matched by content and order; a removed and an
  // added child are a deletion and an addition. Additions keep their
  // neighbours; where both sides insert at the same place, local's come
  // first, as a line merge would put them. A move between parents that one
  // side alone made is applied where the other left both parents alone.
  bool Relaxed = false;
  // A place that ends in conflicts, or a document without usable rules, is
  // merged by lines, and the lines' result kept only when it is clean and
  // passes the same checks as a structural result.
  bool FallbackLines = false;
  // Conflicts that remain are also written out with conflict markers
  // (Result::MarkedData). With this or FallbackLines, an input that does not
  // parse is merged by lines as a whole, as version control would merge it.
  std::optional<Markers> ConflictMarkers;
  // The partial result is kept as bytes (Result::PartialData), for the
  // marker writer.
  bool KeepPartial = false;
  // A clean result is not gathered into Result::Data but kept, as the
  // merged tree or the input taken, for Result::WriteData: a large result
  // then goes to its file without being held whole once more. The inputs
  // must outlive the Result.
  bool WriteInPieces = false;
};

// The analysis' inference for a relaxed merge or a strict one.
prepare::Inference InferenceOf(bool relaxed);

base::Result<Result> MergeWithPendingConflicts(std::string_view base, std::string_view local, std::string_view remote,
                                               const rules::Database& db, const std::vector<Conflict>& pending,
                                               const Options& options = {});

}  // namespace tarnel::merge
