// How conflict markers are written, as git writes them: a block begins
// with "<<<<<<<" and local's label, shows local's lines, with a style that
// asks for it base's lines after "|||||||" and base's label, then remote's
// lines after "=======", and ends with ">>>>>>>" and remote's label. The
// marker characters repeat Size times.
#pragma once

#include <string>

namespace tarnel::merge {

// Merge: local and remote only. Diff3: the base section too. ZDiff3: the
// base section too, with the lines local and remote share at the ends of
// a block written once outside it.
enum class ConflictStyle { Merge, Diff3, ZDiff3 };

struct Markers {
  ConflictStyle Style = ConflictStyle::Merge;
  int Size = 7;
  std::string BaseLabel = "base", LocalLabel = "local", RemoteLabel = "remote";
};

}  // namespace tarnel::merge
