// Command-line flags of all three programs, in one syntax:
//   -name value, -name=value, --name value, --name=value; a boolean alone is
//   true (a boolean takes a value only after "="); parsing stops at the first
//   argument that is not a flag ("-" alone counts as one) or after "--"; a flag
//   given twice takes its last value.
// An unknown flag, a missing or malformed value, or -h / -help (unless defined)
// writes the message and the flag list with help texts to the error stream;
// the command then ends with exit code 2.
// Two names may share one target (aliases): the last one given wins.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tarnel::base {

class FlagSet {
 public:
  explicit FlagSet(std::string command) : command_(std::move(command)) {}

  void String(const std::string& name, std::string* target, const std::string& default_value,
              const std::string& help);
  void Bool(const std::string& name, bool* target, bool default_value, const std::string& help);

  // Parse reads args (without the command word). On success it returns true
  // and Args() holds what follows the flags. On failure or a help request it
  // writes the message and the flag list to err and returns false.
  bool Parse(const std::vector<std::string>& args, std::ostream& err);

  const std::vector<std::string>& Args() const { return rest_; }

  // PrintDefaults writes the flag list, sorted by name, with help texts.
  void PrintDefaults(std::ostream& out) const;

 private:
  struct Flag {
    std::string name;
    std::string help;
    bool is_bool = false;
    std::string* text = nullptr;
    bool* flag = nullptr;
    std::string default_text;
  };
  const Flag* Find(const std::string& name) const;
  void Usage(std::ostream& err) const;

  std::string command_;
  std::vector<Flag> flags_;
  std::vector<std::string> rest_;
};

}  // namespace tarnel::base
