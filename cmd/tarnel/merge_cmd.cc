#include <array>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/flags.h"
#include "base/parallel.h"
#include "base/side.h"
#include "commands.h"
#include "fileutil/folders.h"
#include "fileutil/signal_cleanup.h"
#include "fileutil/write.h"
#include "interactive/launch.h"
#include "interactive/options.h"
#include "merge/conflict_report.h"
#include "merge/driver.h"
#include "rules/combine.h"
#include "rules/database.h"
#include "rules/learned.h"
#include "rules/store.h"
#include "xmltree/parse.h"

namespace tarnel::cmd {

namespace {

struct MergeFlags {
  std::string base, local, remote, rules, user_rules, output, fallback;
  bool interactive = false, relaxed = false;
  bool conflict_markers = false, no_learn = false;
  std::string conflict_style, marker_size, base_label, local_label, remote_label;
};

// markersOf checks the flags of the conflict markers; a style or size that
// git would not write is a usage error.
Result<merge::Markers> markersOf(const MergeFlags& flags) {
  merge::Markers markers;
  if (flags.conflict_style == "diff3") {
    markers.Style = merge::ConflictStyle::Diff3;
  } else if (flags.conflict_style == "zdiff3") {
    markers.Style = merge::ConflictStyle::ZDiff3;
  } else if (flags.conflict_style != "merge") {
    return Fail("merge: --conflict-style accepts \"merge\", \"diff3\" or \"zdiff3\", not \"" + flags.conflict_style +
                "\"");
  }
  const std::string& size = flags.marker_size;
  if (size.empty() || size.size() > 3 || size.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(size) < 1) {
    return Fail("merge: --marker-size must be a whole number from 1 to 999, not \"" + size + "\"");
  }
  markers.Size = std::stoi(size);
  markers.BaseLabel = flags.base_label;
  markers.LocalLabel = flags.local_label;
  markers.RemoteLabel = flags.remote_label;
  return markers;
}

// mergeOptions checks the flags that loosen the merge; an unknown fallback
// is a usage error.
Result<merge::Options> mergeOptions(const MergeFlags& flags) {
  merge::Options options;
  options.Relaxed = flags.relaxed;
  if (flags.fallback == "lines") {
    options.FallbackLines = true;
  } else if (!flags.fallback.empty()) {
    return Fail("merge: --fallback accepts only \"lines\", not \"" + flags.fallback + "\"");
  }
  if (flags.conflict_markers) {
    auto markers = markersOf(flags);
    if (!markers) return Fail(markers.error());
    options.ConflictMarkers = std::move(*markers);
  }
  return options;
}

// A personal database is laid over the shared one, shared first. A missing file loads as an empty
// database, so only a failed load stops the merge here.
Result<rules::Database> LoadRules(const MergeFlags& flags) {
  auto shared = rules::Load(flags.rules);
  if (!shared) return Fail(shared.error());
  if (flags.user_rules.empty()) return shared;
  auto personal = rules::Load(flags.user_rules);
  if (!personal) return Fail(personal.error());
  return rules::Overlay(*shared, *personal);
}

Result<void> StoreLearned(const MergeFlags& flags, const std::string& local_data,
                          const std::vector<rules::Rule>& learned, const rules::Database& applied) {
  auto doc = xmltree::Parse(local_data);
  if (!doc) return Fail(doc.error());
  const std::string uri((*doc)->Root->Name().URI);
  const std::string name((*doc)->Root->Name().Local);
  const std::string& target = flags.user_rules.empty() ? flags.rules : flags.user_rules;
  return rules::Update(target, [&](rules::Database& db) -> Result<void> {
    rules::AppendLearned(db, uri, name, learned, applied);
    return {};
  });
}

int Failed(std::ostream& err, const Error& e) {
  err << e.message << "\n";
  return 2;
}

}  // namespace

int RunMerge(const Args& args, std::ostream& out, std::ostream& err) {
  MergeFlags flags;
  base::FlagSet fs("merge");
  fs.String("base", &flags.base, "", "common ancestor XML");
  fs.String("local", &flags.local, "", "local XML; replaced only on success");
  fs.String("remote", &flags.remote, "", "remote XML");
  fs.String("rules", &flags.rules, rules::DefaultPath(), "rules XML database");
  fs.String("user-rules", &flags.user_rules, "", "additional personal rules database");
  fs.String("output", &flags.output, "", "result path; defaults to --local; \"-\" is standard output");
  fs.Bool("interactive", &flags.interactive, false, "open interactive application");
  fs.Bool("relaxed", &flags.relaxed, false,
          "comments and instructions travel with the next element; prolog and epilog merge three ways");
  fs.String("fallback", &flags.fallback, "", "\"lines\": merge conflicting places by lines when the result checks out");
  fs.Bool("conflict-markers", &flags.conflict_markers, false,
          "with conflicts, write the result with conflict markers and exit with 1");
  fs.String("conflict-style", &flags.conflict_style, "merge", "markers' style: \"merge\", \"diff3\" or \"zdiff3\"");
  fs.String("marker-size", &flags.marker_size, "7", "length of the conflict markers");
  fs.String("base-label", &flags.base_label, "base", "text after the base marker");
  fs.String("local-label", &flags.local_label, "local", "text after the local marker");
  fs.String("remote-label", &flags.remote_label, "remote", "text after the remote marker");
  fs.Bool("no-learn", &flags.no_learn, false, "only read the rules file; never write learned rules");
  if (const Result<void> parsed = fs.Parse(args); !parsed) {
    fs.PrintFailure(parsed.error(), err);
    return 2;
  }
  if (flags.base.empty() || flags.local.empty() || flags.remote.empty() || !fs.Args().empty()) {
    err << "merge requires --base, --local and --remote\n";
    return 2;
  }
  if (flags.output.empty()) flags.output = flags.local;
  WorkingOn("merge", flags.local);
  // "-" sends the result to standard output and writes no file; the checks
  // below then treat the output as the local file, which stays as it is.
  const bool toStandardOutput = flags.output == "-";
  if (toStandardOutput && flags.interactive) {
    err << "merge: --output - applies to the batch merge, not to --interactive\n";
    return 2;
  }
  const Result<merge::Options> mergeOpts = mergeOptions(flags);
  if (!mergeOpts) {
    err << mergeOpts.error().message << "\n";
    return 2;
  }
  if (flags.interactive && (flags.relaxed || mergeOpts->FallbackLines || flags.conflict_markers)) {
    err << "merge: --relaxed, --fallback and --conflict-markers apply to the batch merge, not to --interactive\n";
    return 2;
  }

  // The same checks as the desktop application's, before any file is read:
  // no settings file may be an input or the output, and the output must not
  // replace base or remote.
  std::vector<std::string> optionArgs = {"merge",
                                         "--rules",
                                         flags.rules,
                                         "--base",
                                         flags.base,
                                         "--local",
                                         flags.local,
                                         "--remote",
                                         flags.remote,
                                         "--output",
                                         toStandardOutput ? flags.local : flags.output};
  if (!flags.user_rules.empty()) {
    optionArgs.push_back("--user-rules");
    optionArgs.push_back(flags.user_rules);
  }
  interactive::Options options;
  if (auto parsed = interactive::Parse(optionArgs, err, &options); !parsed) {
    return Failed(err, parsed.error());
  }
  // A missing output folder is refused before anything happens, learned
  // rules included; the desktop application could not save there either.
  if (auto folder = fileutil::RequireFolderOf(flags.output); !folder) return Failed(err, folder.error());
  if (flags.interactive) return interactive::LaunchWithInterrupt("", std::cout, err, options);

  // An interrupt must not leave the rules lock file nor a temporary file
  // beside the output behind.
  fileutil::CleanUpOnSignals();

  // Large inputs are read side by side; a failure is reported for the
  // first failing input in the order base, local, remote.
  std::string data[3];
  const std::string* paths[3] = {&flags.base, &flags.local, &flags.remote};
  std::array<Result<std::string>, 3> reads;
  size_t bytes = 0;
  for (const std::string* path : paths) {
    std::error_code unknown;
    const std::uintmax_t size = std::filesystem::file_size(*path, unknown);
    bytes += unknown ? 0 : static_cast<size_t>(size);
  }
  auto readSide = [&](base::Side side) {
    return [&, side] {
      reads[base::Index(side)] =
          base::ReadFile(*paths[base::Index(side)], CheckedHead(std::string(base::SideName(side)) + ": "));
    };
  };
  base::SideBySide(bytes, {readSide(base::Side::Base), readSide(base::Side::Local), readSide(base::Side::Remote)});
  for (const base::Side side : base::kSides) {
    Result<std::string>& read = reads[base::Index(side)];
    if (!read) return Failed(err, read.error());
    data[base::Index(side)] = std::move(*read);
  }
  auto db = LoadRules(flags);
  if (!db) return Failed(err, db.error());

  // The clean result goes to its file from the merged tree, in pieces.
  merge::Options inPieces = *mergeOpts;
  inPieces.WriteInPieces = true;
  auto result = merge::MergeWithPendingConflicts(data[0], data[1], data[2], *db, {}, inPieces);
  if (!result) return Failed(err, result.error());

  // Learned rules are kept even when the merge then stops on conflicts: the
  // next attempt should not have to infer them again.
  if (!result->Learned.empty() && !flags.no_learn) {
    if (auto stored = StoreLearned(flags, data[1], result->Learned, *db); !stored) {
      return Failed(err, stored.error());
    }
  }
  // The result goes to standard output for "-", else replaces the output file.
  auto writeResult = [&](const std::string& bytes) {
    return toStandardOutput ? WriteStandardOutput(out, bytes) : fileutil::Write(flags.output, bytes);
  };
  // Standard output gets the bytes whole, so that a result that fails to
  // encode prints nothing; a file gets them as they are written, and a
  // failure leaves it as it was.
  auto writeMerged = [&](const merge::Result& merged) -> Result<void> {
    if (!toStandardOutput) {
      return fileutil::WriteInPieces(flags.output, [&](const fileutil::Put& put) { return merged.WriteData(put); });
    }
    std::string bytes;
    Result<void> gathered = merged.WriteData([&bytes](std::string_view piece) -> Result<void> {
      bytes.append(piece);
      return {};
    });
    if (!gathered) return gathered;
    return WriteStandardOutput(out, bytes);
  };
  if (!result->Conflicts.empty()) {
    for (const std::string& line :
         merge::ReadableConflictLines(data[0], data[1], data[2], *db, *mergeOpts, result->Conflicts)) {
      err << line << "\n";
    }
    if (mergeOpts->ConflictMarkers) {
      if (auto written = writeResult(result->MarkedData); !written) {
        return Failed(err, written.error());
      }
    }
    return 1;
  }
  if (auto written = writeMerged(*result); !written) return Failed(err, written.error());
  for (const std::string& place : result->MergedByLines) err << "merged by lines: " << place << "\n";
  if (!result->NotWellFormed.empty()) {
    err << "the result is not well-formed XML, as an input was not: " << result->NotWellFormed << "\n";
  }
  return 0;
}

}  // namespace tarnel::cmd
