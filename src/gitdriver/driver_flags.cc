/*
 * Turns the command line git gives the merge driver into the argument list of the structural
 * merge. Define binds each flag to a member, so parsing the flag set fills the struct;
 * CheckFallback and, where no rules file was given, UseRepositoryRules come after parsing, and
 * MergeArgs then reads the members. Define hands out the members' addresses, so the struct has to
 * stay in place until parsing is done.
 */
#include "gitdriver/driver_flags.h"

#include <string_view>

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
  fs.Bool("conflict-markers", &conflictMarkers, false,
          "merge: write conflicts into Git %A with conflict markers (the file stays conflicted)");
  fs.String("marker-size", &markerSize, "", "Git %L: length of the conflict markers");
  fs.String("base-label", &baseLabel, "", "Git %S: label of the base section");
  fs.String("local-label", &localLabel, "", "Git %X: label of the local side");
}

namespace {

// label as git expanded it, or empty when git left the placeholder as it was.
std::string expanded(const std::string& label, std::string_view placeholder) {
  // A label equal to its own placeholder, such as "%S" for the base, becomes empty, and addOption
  // then drops the flag together with its value.
  return label == placeholder ? std::string() : label;
}

void addOption(std::vector<std::string>& args, const std::string& flag, const std::string& value) {
  if (!value.empty()) args.insert(args.end(), {flag, value});
}

}  // namespace

void DriverFlags::UseRepositoryRules(const std::string& rulesPath) {
  // Overwrites whatever --rules gave, so this has to run after parsing and only when the flag was
  // absent.
  rules = rulesPath;
  noLearn = true;
}

Result<void> DriverFlags::CheckFallback(const base::FlagSet& fs) const {
  // IsSet tells a missing flag from --fallback= with an empty value: the first passes, the second
  // is refused.
  if (fs.IsSet("fallback") && fallback != "lines") {
    return Fail("--fallback accepts only \"lines\", not " + base::Quote(fallback));
  }
  return {};
}

std::vector<std::string> DriverFlags::MergeArgs(bool withOptions) const {
  // --local and --output name the same file, because git takes the driver's result from the %A
  // file.
  std::vector<std::string> args = {"merge", "--base",   base,  "--local", local, "--remote",
                                   remote,  "--output", local, "--rules", rules};
  if (!withOptions) return args;
  if (relaxed) args.push_back("--relaxed");
  if (fallback == "lines") args.insert(args.end(), {"--fallback", "lines"});
  if (noLearn) args.push_back("--no-learn");
  // Style, marker size and labels matter only with markers, so without conflictMarkers they are
  // dropped even when git supplied them.
  if (conflictMarkers) {
    args.push_back("--conflict-markers");
    addOption(args, "--conflict-style", conflictStyle);
    addOption(args, "--marker-size", expanded(markerSize, "%L"));
    addOption(args, "--base-label", expanded(baseLabel, "%S"));
    addOption(args, "--local-label", expanded(localLabel, "%X"));
    addOption(args, "--remote-label", expanded(remoteLabel, "%Y"));
  }
  return args;
}

}  // namespace tarnel::gitdriver
