#include "gitdriver/driver_flags.h"

#include "base/quote.h"

namespace tarnel::gitdriver {

void DriverFlags::Define(base::FlagSet& fs, const std::string& exeDir) {
  fs.String("policy", &policy, exeDir + "/merge-policy.xml", "supplier-selection policy XML");
  fs.String("base", &base, "", "Git %O");
  fs.String("local", &local, "", "Git %A; replaced only on success");
  fs.String("remote", &remote, "", "Git %B");
  fs.String("path", &path, "", "Git %P; metadata, never an output path");
  fs.String("result", &path, "", "legacy alias for --path");
  fs.String("remote-label", &remoteLabel, "", "Git %Y");
  fs.String("r", &remoteLabel, "", "legacy alias for --remote-label");
  fs.String("b", &legacyBase, "", "legacy base label; unused");
  fs.String("l", &legacyLocal, "", "legacy local label; unused");
  fs.String("rules", &rules, "", "XML rules database");
  fs.Bool("verbose", &verbose, false, "explain policy decisions and report elapsed time");
  fs.Bool("relaxed", &relaxed, false, "merge: comments between elements travel with the element that follows");
  fs.String("fallback", &fallback, "", "merge: \"lines\" merges by lines what the structure cannot settle");
}

void DriverFlags::UseRepositoryRules(const std::string& rulesPath) {
  rules = rulesPath;
  noLearn = true;
}

Result<void> DriverFlags::CheckFallback(const base::FlagSet& fs) const {
  if (fs.IsSet("fallback") && fallback != "lines") {
    return Fail("--fallback accepts only \"lines\", not " + base::Quote(fallback));
  }
  return {};
}

std::vector<std::string> DriverFlags::MergeArgs(bool withOptions) const {
  std::vector<std::string> args = {"merge", "--base",   base,  "--local", local, "--remote",
                                   remote,  "--output", local, "--rules", rules};
  if (!withOptions) return args;
  if (relaxed) args.push_back("--relaxed");
  if (fallback == "lines") args.insert(args.end(), {"--fallback", "lines"});
  if (noLearn) args.push_back("--no-learn");
  return args;
}

}  // namespace tarnel::gitdriver
