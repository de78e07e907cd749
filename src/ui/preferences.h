// The interface preferences of one user: the colour theme and the width of
// the rules step's left panel. They live in settings.xml in the user's
// configuration folder, shared by every window the user has open, and are
// read and changed through the server by the pages.
//
// The file:
//   <?xml version="1.0" encoding="UTF-8"?>
//   <settings version="1">
//     <theme>light</theme>
//     <sidebar-width>320</sidebar-width>
//   </settings>
// When reading, elements are recognised by their local name, others are
// ignored, missing ones keep their defaults; the root must be "settings".
// A missing file means the defaults. A file that cannot be read or is not a
// valid settings file is an error, never silently replaced: at start-up it
// keeps the application from starting.
//
// Writers are serialised within the process by the store's mutex and
// between processes by the lock on settings.xml.lock (10 attempts 20 ms
// apart, fileutil::LockFile); the file is replaced atomically, so readers take no lock and see
// either the old or the new file.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "base/error.h"

namespace tarnel::ui {

struct Preferences {
  int Version = 1;
  std::string Theme = "light";  // "light" or "dark"
  int SidebarWidth = 320;       // pixels, 220 to 720

  // The first value out of range, as its message ("неизвестная тема: blue").
  Result<void> Validate() const;
};

// A change of some preferences; an absent member keeps the stored value.
struct PreferencesPatch {
  std::optional<std::string> Theme;
  std::optional<int> SidebarWidth;
};

// PreferencesPath: $XDG_CONFIG_HOME/Tarnel/settings.xml when that variable
// holds an absolute path, else $HOME/.config/Tarnel/settings.xml; an error
// when neither is set.
Result<std::string> PreferencesPath();

class PreferenceStore {
 public:
  explicit PreferenceStore(std::string path) : path_(std::move(path)) {}

  // Load reads the file as it is now, without any lock.
  Result<Preferences> Load() const;

  // Ensure writes the defaults when there is no file yet and otherwise
  // loads it: the check at start-up.
  Result<Preferences> Ensure();

  // Update applies patch to the stored values under both locks and writes
  // the result. A file that does not load, or a patch that leaves invalid
  // values, writes nothing. "настройки интерфейса заняты или недоступны: %w"
  // when the lock file stays held.
  Result<Preferences> Update(const PreferencesPatch& patch);

 private:
  std::string path_;
  std::mutex mu_;
};

}  // namespace tarnel::ui
