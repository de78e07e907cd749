/*
 * Registers the merge driver with git and takes it out again, using git's own configuration
 * commands and the text functions for the attributes block. Install finds the attributes file,
 * sets the two merge.tarnel keys and writes the block; Uninstall takes back the settings only
 * where their values are still ones Install writes, then removes the block. Both return a list
 * describing their changes, so an Install that finds everything in place writes nothing and
 * returns an empty list.
 */
#include "gitdriver/install.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "base/files.h"
#include "fileutil/write.h"
#include "gitdriver/attributes_block.h"

namespace tarnel::gitdriver {

namespace {

constexpr char kNameKey[] = "merge.tarnel.name";
constexpr char kDriverKey[] = "merge.tarnel.driver";
constexpr char kAttributesKey[] = "core.attributesFile";
constexpr char kDefaultAttributes[] = "~/.config/git/attributes";
// What follows the program in every line DriverLine writes.
constexpr char kDriverArguments[] =
    " git-driver --relaxed --fallback lines --conflict-markers --base %O --local %A --remote %B --path %P"
    " --marker-size %L --base-label %S --local-label %X --remote-label %Y";

// Inside single quotes the shell takes every character literally except the quote itself, which is
// written as '\'': close the quotes, add an escaped quote, open them again. So it's becomes
// 'it'\''s'.
std::string shellQuote(const std::string& s) {
  std::string quoted = "'";
  for (const char c : s) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string firstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

// The configuration of one scope: the repository's own file or the user's.
class Config {
 public:
  // Keeps a reference to the runner, which has to outlive the Config.
  Config(const GitRunner& git, bool global) : git_(git), scope_(global ? "--global" : "--local") {}

  // Get is the value of key, or nothing when it is not set.
  Result<std::optional<std::string>> Get(const std::string& key) const {
    auto run = git_({"config", scope_, "--get", key});
    if (!run) return Fail(run.error());
    // git config --get exits with 1 when the key is missing, which is an ordinary answer here; any
    // other nonzero code is an error.
    if (run->code == 1) return std::optional<std::string>();
    if (run->code != 0) return Fail("git config --get " + key + ": " + firstLine(run->err));
    std::string value = run->out;
    if (!value.empty() && value.back() == '\n') value.pop_back();
    return std::optional<std::string>(value);
  }

  Result<void> Set(const std::string& key, const std::string& value) const {
    return Must(key, {"config", scope_, key, value});
  }

  Result<void> Unset(const std::string& key) const { return Must(key, {"config", scope_, "--unset", key}); }

  // RemoveSectionIfEmpty drops the header git leaves behind once the last key
  // of a section is unset, so that the file is as it was before. section is
  // a pattern for the start of its keys ("merge\\.tarnel").
  void RemoveSectionIfEmpty(const std::string& pattern, const std::string& section) const {
    // Exit code 1 means that no key matched. With the dot escaped and another appended,
    // "merge\\.tarnel" matches merge.tarnel.driver but not merge.tarnelx.name. If keys are left or
    // the query fails, the section stays; a failure to remove it is ignored, since an empty header
    // has no effect.
    auto left = git_({"config", scope_, "--get-regexp", "^" + pattern + "\\."});
    if (left && left->code == 1) (void)git_({"config", scope_, "--remove-section", section});
  }

  // --type=path makes git expand a leading ~/ to the home directory. A missing key is an error
  // here, unlike in Get, so callers check with Get first.
  Result<std::string> ExpandedPath(const std::string& key) const {
    auto run = git_({"config", scope_, "--type=path", "--get", key});
    if (!run) return Fail(run.error());
    if (run->code != 0) return Fail("git config --get " + key + ": " + firstLine(run->err));
    std::string value = run->out;
    if (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }

 private:
  Result<void> Must(const std::string& key, const std::vector<std::string>& args) const {
    auto run = git_(args);
    if (!run) return Fail(run.error());
    if (run->code != 0) return Fail("git config " + key + ": " + firstLine(run->err));
    return {};
  }

  const GitRunner& git_;
  std::string scope_;
};

// The repository's own attributes file, which git reads but never commits.
Result<std::string> repositoryAttributes(const GitRunner& git) {
  auto run = git({"rev-parse", "--path-format=absolute", "--git-path", "info/attributes"});
  if (!run) return Fail(run.error());
  if (run->code != 0) {
    return Fail("not inside a git repository: run it in one, or use --global (" + firstLine(run->err) + ")");
  }
  std::string path = run->out;
  if (!path.empty() && path.back() == '\n') path.pop_back();
  return path;
}

// A missing file reads as empty text, so Install can go on to create it and Uninstall finds no
// block; other read errors are passed on.
Result<std::string> readIfPresent(const std::string& path) {
  auto text = base::ReadFile(path);
  if (!text && base::IsNotExist(text.error())) return std::string();
  return text;
}

Result<void> writeCreatingFolders(const std::string& path, const std::string& text) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  if (ec) return Fail("create folder for " + path + ": " + ec.message());
  return fileutil::Write(path, text);
}

// Sets key to value unless it has it already; notes the change.
Result<void> setSetting(const Config& config, const std::string& key, const std::string& value,
                        std::vector<std::string>& changes) {
  auto current = config.Get(key);
  if (!current) return Fail(current.error());
  // An unset key never equals value, not even an empty one, so it gets set.
  if (*current == value) return {};
  if (auto set = config.Set(key, value); !set) return set;
  changes.push_back(key + (current->has_value() ? " changed to " : " set to ") + value);
  return {};
}

// The global attributes file, after setting core.attributesFile if unset.
Result<std::string> globalAttributes(const Config& config, const std::string& home, std::vector<std::string>& changes) {
  auto current = config.Get(kAttributesKey);
  if (!current) return Fail(current.error());
  if (!current->has_value()) {
    // The key gets the ~ form, which git expands, while the returned path is built from home,
    // because the file functions need a real path.
    if (auto set = setSetting(config, kAttributesKey, kDefaultAttributes, changes); !set) return Fail(set.error());
    return home + "/.config/git/attributes";
  }
  return config.ExpandedPath(kAttributesKey);
}

// A line this program wrote, for any place of the program.
bool isInstalledDriverLine(const std::string& value) {
  // Only the opening quote and the closing arguments are compared, so a line matches wherever the
  // program was when it was installed; one with an option added at its end does not match and
  // stays.
  return value.starts_with("'") && value.ends_with(kDriverArguments);
}

// removeDriverAttributes takes the block out of the attributes file, and
// deletes the file when nothing else was in it (the result is then true).
Result<bool> removeDriverAttributes(const std::string& path, std::vector<std::string>& changes) {
  auto text = readIfPresent(path);
  if (!text) return Fail(text.error());
  const std::string updated = WithoutDriverAttributes(*text);
  // This comes before the test for emptiness: a file that was missing or empty from the start
  // returns here and never reaches unlink.
  if (updated == *text) return false;
  if (!updated.empty()) {
    if (auto written = fileutil::Write(path, updated); !written) return Fail(written.error());
    changes.push_back(path + ": merge=tarnel lines removed");
    return false;
  }
  if (::unlink(path.c_str()) != 0) return Fail(base::SystemError("remove", path, errno));
  changes.push_back(path + ": removed (nothing else was in it)");
  return true;
}

}  // namespace

std::string DriverLine(const std::string& tarnelPath) { return shellQuote(tarnelPath) + kDriverArguments; }

Result<std::vector<std::string>> Install(const GitRunner& git, bool global, const std::string& tarnelPath,
                                         const std::string& home) {
  std::vector<std::string> changes;
  const Config config(git, global);
  // Done first, so that outside a repository a local Install fails before any setting is written.
  auto attributes = global ? globalAttributes(config, home, changes) : repositoryAttributes(git);
  if (!attributes) return Fail(attributes.error());
  if (auto set = setSetting(config, kNameKey, kDriverName, changes); !set) return Fail(set.error());
  if (auto set = setSetting(config, kDriverKey, DriverLine(tarnelPath), changes); !set) return Fail(set.error());

  auto text = readIfPresent(*attributes);
  if (!text) return Fail(text.error());
  const std::string updated = WithDriverAttributes(*text);
  if (updated != *text) {
    if (auto written = writeCreatingFolders(*attributes, updated); !written) return Fail(written.error());
    std::string patterns;
    for (const std::string& p : XmlPatterns()) patterns += " " + p;
    changes.push_back(*attributes + ": merge=tarnel for" + patterns);
  }
  return changes;
}

Result<std::vector<std::string>> Uninstall(const GitRunner& git, bool global) {
  std::vector<std::string> changes;
  const Config config(git, global);
  // Stays empty when core.attributesFile is not set in the user's configuration; then there is no
  // file to look in and the function returns before the block is removed.
  std::string attributes;
  bool defaultAttributesFile = false;
  if (global) {
    auto current = config.Get(kAttributesKey);
    if (!current) return Fail(current.error());
    if (current->has_value()) {
      // Compares the raw value, before ~ is expanded: only the spelling Install writes marks the
      // setting as one that may be removed.
      defaultAttributesFile = **current == kDefaultAttributes;
      auto expanded = config.ExpandedPath(kAttributesKey);
      if (!expanded) return Fail(expanded.error());
      attributes = *expanded;
    }
  } else {
    auto path = repositoryAttributes(git);
    if (!path) return Fail(path.error());
    attributes = *path;
  }

  auto name = config.Get(kNameKey);
  if (!name) return Fail(name.error());
  if (*name == std::optional<std::string>(kDriverName)) {
    if (auto unset = config.Unset(kNameKey); !unset) return Fail(unset.error());
    changes.push_back(std::string(kNameKey) + " removed");
  }
  auto driver = config.Get(kDriverKey);
  if (!driver) return Fail(driver.error());
  if (driver->has_value() && isInstalledDriverLine(**driver)) {
    if (auto unset = config.Unset(kDriverKey); !unset) return Fail(unset.error());
    changes.push_back(std::string(kDriverKey) + " removed");
  }
  // At this point changes holds nothing but removed keys, so the section is looked at only if this
  // run took something out of it.
  if (!changes.empty()) config.RemoveSectionIfEmpty("merge\\.tarnel", "merge.tarnel");

  if (attributes.empty()) return changes;
  auto emptied = removeDriverAttributes(attributes, changes);
  if (!emptied) return Fail(emptied.error());
  // Both conditions are needed: a file with other lines in it still depends on the setting, and a
  // path the user chose is kept even when its file is gone.
  if (*emptied && defaultAttributesFile) {
    if (auto unset = config.Unset(kAttributesKey); !unset) return Fail(unset.error());
    changes.push_back(std::string(kAttributesKey) + " removed");
    config.RemoveSectionIfEmpty("core", "core");
  }
  return changes;
}

}  // namespace tarnel::gitdriver
