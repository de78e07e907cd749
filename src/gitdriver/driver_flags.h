// The command line of `tarnel git-driver`: git's placeholders, the policy and
// rules files, and the options handed on to the structural merge. Git passes
// %O %A %B %P %Y; the older spellings --result, -r, -b and -l are accepted.
// Without --rules the merge reads the repository's own rules and learns
// nothing, so that its result depends on the repository alone. With
// --conflict-markers the merge writes what stays conflicted into git's file
// with git's markers: their length (%L), the labels (%S %X %Y) and the
// style of merge.conflictStyle go with it. Git before 2.44 passes %S %X %Y
// as they are; such a label is left to the merge's default.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/flags.h"

namespace tarnel::gitdriver {

struct DriverFlags {
  std::string policy, base, local, remote, path, remoteLabel, legacyBase, legacyLocal, rules;
  bool verbose = false;
  // Passed on to the merge: comments between elements travel with them, and
  // places the structure cannot settle may be merged by lines ("lines" is
  // the only fallback).
  bool relaxed = false;
  std::string fallback;
  // Rules the merge infers are not written back (and a missing rules file is
  // not created).
  bool noLearn = false;
  bool conflictMarkers = false;
  std::string markerSize, baseLabel, localLabel;
  // "merge", "diff3" or "zdiff3" from git's configuration; empty: the merge's
  // default.
  std::string conflictStyle;

  // Define registers the flags on fs, the policy defaulting to
  // "merge-policy.xml" in exeDir; the rules have no default (see
  // UseRepositoryRules).
  void Define(base::FlagSet& fs, const std::string& exeDir);

  // UseRepositoryRules makes the merge read rulesPath, the repository's
  // committed rules (a missing file is an empty database), and learn nothing.
  // For a driver line without --rules.
  void UseRepositoryRules(const std::string& rulesPath);

  // CheckFallback refuses a --fallback given with any value but "lines":
  // "--fallback accepts only \"lines\", not %q".
  Result<void> CheckFallback(const base::FlagSet& fs) const;

  // MergeArgs is the `merge` command the driver runs, writing into git's
  // local file; withOptions adds --relaxed, --fallback, --no-learn and the
  // marker options when they are set (without them the arguments are those
  // the path checks take).
  std::vector<std::string> MergeArgs(bool withOptions) const;
};

}  // namespace tarnel::gitdriver
