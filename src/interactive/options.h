// The description of an interactive session shared by the desktop
// application and the console tool: its mode and the files it works on, the
// command-line form of it and its validation.
//
// Command line: an optional mode word ("merge", "compare" or "rules"; the
// first argument unless it begins with "-") followed by the flags --rules,
// --user-rules, --base, --local, --remote, --output, --relaxed and
// --fallback (whose only value is "lines"). Messages are in Russian,
// because the desktop application shows them to the user.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "base/error.h"

namespace tarnel::interactive {

struct Options {
  std::string Mode;       // "merge", "compare" or "rules"
  std::string Rules;      // the shared rules database
  std::string UserRules;  // an additional personal rules database, or empty
  std::string Base;       // the common ancestor
  std::string Local;      // the local version
  std::string Remote;     // the other version
  std::string Output;     // the result file, or empty
  // What the session's merges may do beyond the strict structural merge,
  // as the git driver's --relaxed and --fallback lines: comments travel
  // with the element that follows them, and what the structure cannot
  // settle is merged by lines. Both off unless given.
  bool Relaxed = false;
  std::string Fallback;  // empty or "lines"

  // StandaloneRules: the rules editor on its own, without documents.
  bool StandaloneRules() const;
};

// Parse reads the mode word and the flags, fills in the defaults and checks
// the combination. Flag-parser messages and the flag list go to err. After
// success every non-empty path is absolute and cleaned; on failure *out holds
// what was parsed so far and the error is one of the system's messages (for
// example "нужны --base, --local, --remote и --rules").
//
// Defaults: without documents and without an explicit mode, the mode is
// "rules"; the standalone editor's --rules is "rules.xml" beside the running
// executable, otherwise the default rules path of the rules store.
Result<void> Parse(const std::vector<std::string>& args, std::ostream& err, Options* out);

// SamePath: a and b name the same file: equal once made absolute and cleaned,
// or both exist and are the same file (device and inode), which catches hard
// links and spellings through symbolic links.
bool SamePath(const std::string& a, const std::string& b);

// AbsoluteClean makes path absolute against the current directory and cleans
// it lexically (no "." or ".." elements, no repeated or trailing "/").
Result<std::string> AbsoluteClean(const std::string& path);

}  // namespace tarnel::interactive
