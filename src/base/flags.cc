/*
 * Binds command-line flags to variables the caller owns and fills them from an argument list.
 * String and Bool store the default in the target and record the flag; Parse looks each argument
 * up with find and writes through the recorded pointer, so the targets must still exist then.
 * Parse also leaves behind the names it met, the remaining arguments and whether help was asked
 * for, which IsSet, Args and PrintFailure use afterwards.
 */
#include "base/flags.h"

#include <algorithm>

#include "base/quote.h"

namespace tarnel::base {

void FlagSet::String(const std::string& name, std::string* target, const std::string& defaultValue,
                     const std::string& help) {
  *target = defaultValue;
  flags_.push_back(Flag{name, help, false, target, nullptr, defaultValue});
}

void FlagSet::Bool(const std::string& name, bool* target, bool defaultValue, const std::string& help) {
  *target = defaultValue;
  // A false default is recorded as empty text, so PrintDefaults prints no default for it.
  flags_.push_back(Flag{name, help, true, nullptr, target, defaultValue ? "true" : ""});
}

// The pointer leads into flags_, so registering another flag can invalidate it. Of two flags with
// the same name the first registered is found.
const FlagSet::Flag* FlagSet::find(const std::string& name) const {
  for (const Flag& f : flags_) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

namespace {

// The usual spellings of a standard boolean parser.
bool ParseBoolText(const std::string& s, bool* out) {
  static const char* const kTrue[] = {"1", "t", "T", "true", "TRUE", "True"};
  static const char* const kFalse[] = {"0", "f", "F", "false", "FALSE", "False"};
  for (const char* t : kTrue) {
    if (s == t) return *out = true, true;
  }
  for (const char* f : kFalse) {
    if (s == f) return *out = false, true;
  }
  return false;
}

}  // namespace

Result<void> FlagSet::Parse(const std::vector<std::string>& args) {
  // Only the results of the last run are cleared. The targets keep their values, so a second Parse
  // does not bring the defaults back.
  rest_.clear();
  set_.clear();
  helpRequested_ = false;
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) {  // "--" ends the flags and is consumed.
        ++i;
        break;
      }
    }
    std::string name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') return Fail("bad flag syntax: " + arg);
    std::string value;
    bool hasValue = false;
    // Only the first "=" splits: "-name=a=b" gives the value "a=b", and "-name=" gives an empty
    // value that still counts as given.
    if (const size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      hasValue = true;
    }
    const Flag* f = find(name);
    if (f == nullptr) {
      if (name == "help" || name == "h") {
        helpRequested_ = true;
        return Fail("help requested");
      }
      return Fail("flag provided but not defined: -" + name);
    }
    if (f->isBool) {
      bool b = true;
      if (hasValue && !ParseBoolText(value, &b)) {
        return Fail("invalid boolean value " + Quote(value) + " for -" + name + ": parse error");
      }
      *f->flag = b;
      set_.push_back(name);
      continue;
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) return Fail("flag needs an argument: -" + name);
      // The next argument is taken whatever it looks like: "-name -x" stores "-x".
      value = args[++i];
    }
    *f->text = value;
    set_.push_back(name);
  }
  // Here i stands at the first argument not consumed, or at args.size(), which leaves rest_ empty.
  rest_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return {};
}

void FlagSet::PrintFailure(const Error& failure, std::ostream& err) const {
  if (!helpRequested_) err << failure.message << "\n";
  Usage(err);
}

void FlagSet::Usage(std::ostream& out) const {
  out << "Usage of " << command_ << ":\n";
  PrintDefaults(out);
}

bool FlagSet::IsSet(const std::string& name) const { return std::find(set_.begin(), set_.end(), name) != set_.end(); }

void FlagSet::PrintDefaults(std::ostream& out) const {
  std::vector<const Flag*> sorted;
  for (const Flag& f : flags_) sorted.push_back(&f);
  std::stable_sort(sorted.begin(), sorted.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  for (const Flag* f : sorted) {
    out << "  -" << f->name;
    if (!f->isBool) out << " string";
    out << "\n    \t" << f->help;
    if (!f->defaultText.empty() && !(f->isBool && f->defaultText == "false")) {
      out << " (default " << (f->isBool ? f->defaultText : Quote(f->defaultText)) << ")";
    }
    out << "\n";
  }
}

}  // namespace tarnel::base
