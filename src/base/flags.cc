#include "base/flags.h"

#include <algorithm>

#include "base/quote.h"

namespace tarnel::base {

void FlagSet::String(const std::string& name, std::string* target, const std::string& default_value,
                     const std::string& help) {
  *target = default_value;
  flags_.push_back(Flag{name, help, false, target, nullptr, default_value});
}

void FlagSet::Bool(const std::string& name, bool* target, bool default_value, const std::string& help) {
  *target = default_value;
  flags_.push_back(Flag{name, help, true, nullptr, target, default_value ? "true" : ""});
}

const FlagSet::Flag* FlagSet::Find(const std::string& name) const {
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

bool FlagSet::Parse(const std::vector<std::string>& args, std::ostream& err) {
  rest_.clear();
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
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      err << "bad flag syntax: " << arg << "\n";
      Usage(err);
      return false;
    }
    std::string value;
    bool has_value = false;
    if (const size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      has_value = true;
    }
    const Flag* f = Find(name);
    if (f == nullptr) {
      if (name == "help" || name == "h") {
        Usage(err);
        return false;
      }
      err << "flag provided but not defined: -" << name << "\n";
      Usage(err);
      return false;
    }
    if (f->is_bool) {
      bool b = true;
      if (has_value && !ParseBoolText(value, &b)) {
        err << "invalid boolean value " << Quote(value) << " for -" << name << ": parse error\n";
        Usage(err);
        return false;
      }
      *f->flag = b;
      continue;
    }
    if (!has_value) {
      if (i + 1 >= args.size()) {
        err << "flag needs an argument: -" << name << "\n";
        Usage(err);
        return false;
      }
      value = args[++i];
    }
    *f->text = value;
  }
  rest_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return true;
}

void FlagSet::Usage(std::ostream& err) const {
  err << "Usage of " << command_ << ":\n";
  PrintDefaults(err);
}

void FlagSet::PrintDefaults(std::ostream& out) const {
  std::vector<const Flag*> sorted;
  for (const Flag& f : flags_) sorted.push_back(&f);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Flag* a, const Flag* b) { return a->name < b->name; });
  for (const Flag* f : sorted) {
    out << "  -" << f->name;
    if (!f->is_bool) out << " string";
    out << "\n    \t" << f->help;
    if (!f->default_text.empty() && !(f->is_bool && f->default_text == "false")) {
      out << " (default " << (f->is_bool ? f->default_text : Quote(f->default_text)) << ")";
    }
    out << "\n";
  }
}

}  // namespace tarnel::base
