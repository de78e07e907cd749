/*
 * Reads the settings file into preferences and writes them back. Loading parses the XML, decodes
 * it over the defaults and validates the result. An update does this same load while holding first
 * the mutex and then the lock file, applies the patch, validates again and replaces the file, so a
 * writer starts from the values the previous one left. The start-up check is an update with an
 * empty patch when there is no file, else a plain load.
 */
#include "ui/preferences.h"

#include <charconv>
#include <chrono>
#include <cstdlib>

#include "base/files.h"
#include "base/quote.h"
#include "base/text.h"
#include "fileutil/folders.h"
#include "fileutil/lock.h"
#include "fileutil/write.h"
#include "xmltree/parse.h"

namespace tarnel::ui {

namespace {

constexpr int kLockAttempts = 10;
// Ten attempts have nine pauses between them, so an update gives up after 9 × 20 = 180 ms.
constexpr std::chrono::milliseconds kLockInterval(20);

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// An empty value counts as 0, which validation then refuses.
Result<int> readInteger(std::string_view name, std::string_view value) {
  // std::from_chars skips no white space, so " 220 " has to be trimmed to be read as 220.
  const std::string_view text = base::TrimSpace(value);
  int number = 0;
  if (text.empty()) return number;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The second test refuses text after the digits, as in "12px"; a number too large for int fails
  // the first.
  if (ec != std::errc() || end != text.data() + text.size()) {
    return Fail(std::string(name) + " " + base::Quote(value) + " is not an integer");
  }
  return number;
}

// decode reads the values the document holds over prefs.
Result<void> decode(const xmltree::Document& doc, Preferences& prefs) {
  const xmltree::Node& root = *doc.Root;
  if (root.Name().Local != "settings") {
    return Fail("root element must be \"settings\", not " + base::Quote(root.LexicalName()));
  }
  if (const auto version = root.Attribute(xmltree::Name{"", "version"})) {
    auto number = readInteger("version", *version);
    if (!number) return Fail(number.error());
    prefs.Version = *number;
  }
  // Of repeated elements the last one wins.
  for (const xmltree::Node* child : root.Children()) {
    if (child->Name().Local == "theme") {
      prefs.Theme = child->DirectText();
    } else if (child->Name().Local == "sidebar-width") {
      auto number = readInteger("sidebar-width", child->DirectText());
      if (!number) return Fail(number.error());
      prefs.SidebarWidth = *number;
    }
  }
  return {};
}

// The theme is written without escaping, so prefs must have passed Validate, which lets through
// just two plain words.
std::string encode(const Preferences& prefs) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings version=\"" + std::to_string(prefs.Version) +
         "\">\n  <theme>" + prefs.Theme + "</theme>\n  <sidebar-width>" + std::to_string(prefs.SidebarWidth) +
         "</sidebar-width>\n</settings>\n";
}

}  // namespace

Result<void> Preferences::Validate() const {
  if (Version != 1) return Fail("неподдерживаемая версия settings.xml: " + std::to_string(Version));
  if (Theme != "light" && Theme != "dark") return Fail("неизвестная тема: " + Theme);
  if (SidebarWidth < 220 || SidebarWidth > 720) return Fail("ширина панели должна быть от 220 до 720");
  return {};
}

Result<std::string> PreferencesPath() {
  std::string folder = env("XDG_CONFIG_HOME");
  // A relative value is invalid by the convention that defines the variable.
  if (!folder.starts_with('/')) {
    const std::string home = env("HOME");
    if (home.empty()) return Fail("neither $XDG_CONFIG_HOME nor $HOME is set");
    folder = home + "/.config";
  }
  if (!folder.ends_with('/')) folder += '/';
  return folder + "Tarnel/settings.xml";
}

Result<Preferences> PreferenceStore::Load() const {
  Preferences prefs;
  auto data = base::ReadFile(path_);
  if (!data) {
    if (base::IsNotExist(data.error())) return prefs;
    return Fail(data.error());
  }
  auto doc = xmltree::ParseSettings(*data);
  if (!doc) return Fail(Wrap("settings.xml: ", doc.error()));
  if (auto decoded = decode(**doc, prefs); !decoded) return Fail(Wrap("settings.xml: ", decoded.error()));
  if (auto valid = prefs.Validate(); !valid) return Fail(valid.error());
  return prefs;
}

Result<Preferences> PreferenceStore::Ensure() {
  if (auto exists = base::Stat(path_); !exists) {
    // If another process creates the file after this check, its values survive: Update loads again
    // under the lock and the patch is empty.
    if (base::IsNotExist(exists.error())) return Update({});
    return Fail(exists.error());
  }
  return Load();
}

Result<Preferences> PreferenceStore::Update(const PreferencesPatch& patch) {
  // Threads queue here without a time limit; without the mutex they would use up the lock file's
  // attempts against each other.
  const std::lock_guard<std::mutex> guard(mu_);
  if (auto made = fileutil::MakeFolders(fileutil::FolderOf(path_)); !made) return Fail(made.error());
  // Needs the folder made above, and is held until return so that load and write are one step for
  // other writers.
  const auto lock = fileutil::LockFile::Acquire(path_ + ".lock", kLockAttempts, kLockInterval);
  if (!lock) return Fail(Wrap("настройки интерфейса заняты или недоступны: ", lock.error()));

  auto prefs = Load();
  if (!prefs) return prefs;
  if (patch.Theme) prefs->Theme = *patch.Theme;
  if (patch.SidebarWidth) prefs->SidebarWidth = *patch.SidebarWidth;
  // Must come before the write: a file with invalid values would make later loads fail.
  if (auto valid = prefs->Validate(); !valid) return Fail(valid.error());
  if (auto written = fileutil::Write(path_, encode(*prefs)); !written) return Fail(written.error());
  return prefs;
}

}  // namespace tarnel::ui
