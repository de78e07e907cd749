// Command-line flags of all three programs, in one syntax:
//   -name value, -name=value, --name value, --name=value; a boolean alone is
//   true (a boolean takes a value only after "="); parsing stops at the first
//   argument that is not a flag ("-" alone counts as one) or after "--"; a flag
//   given twice takes its last value.
// An unknown flag, a missing or malformed value, or -h / -help (unless defined)
// makes Parse fail; the command writes the failure with PrintFailure (the
// message and the flag list with help texts) to the error stream and ends with
// exit code 2.
// Two names may share one target (aliases): the last one given wins.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "base/error.h"

namespace tarnel::base {

class FlagSet {
 public:
  explicit FlagSet(std::string command) : command_(std::move(command)) {}

  void String(const std::string& name, std::string* target, const std::string& defaultValue, const std::string& help);
  void Bool(const std::string& name, bool* target, bool defaultValue, const std::string& help);

  // Parse reads args (without the command word) and writes nothing. On
  // success Args() holds what follows the flags. It fails with the parser's
  // one-line message ("flag provided but not defined: -nope"), or with "help
  // requested" when -h or -help asked for the flag list.
  Result<void> Parse(const std::vector<std::string>& args);

  // PrintFailure writes what a failed Parse shows the user: its message and a
  // line end (not for a help request), then Usage.
  void PrintFailure(const Error& failure, std::ostream& err) const;

  // Usage writes "Usage of <command>:" and the flag list.
  void Usage(std::ostream& out) const;

  // IsSet reports whether the last Parse met the flag name on the command
  // line (an alias counts under its own name).
  bool IsSet(const std::string& name) const;

  const std::vector<std::string>& Args() const { return rest_; }

  // PrintDefaults writes the flag list, sorted by name, with help texts.
  void PrintDefaults(std::ostream& out) const;

 private:
  struct Flag {
    std::string name;
    std::string help;
    bool isBool = false;
    std::string* text = nullptr;
    bool* flag = nullptr;
    std::string defaultText;
  };
  const Flag* find(const std::string& name) const;

  std::string command_;
  std::vector<Flag> flags_;
  std::vector<std::string> rest_;
  std::vector<std::string> set_;  // names met by the last Parse
  bool helpRequested_ = false;    // the last Parse stopped at -h or -help
};

}  // namespace tarnel::base
