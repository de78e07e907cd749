// The rules file on disk: its default location, and the only way it is
// changed: read, change, validate and write under an exclusive lock
// (fileutil::LockFile on P + ".lock"), with a byte-exact backup of the
// previous file (P + ".bak") and an atomic replacement. Updates of one file
// wait for each other: merges that share a rules file (a git merge of many
// files, several repositories at once) take turns instead of failing.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "base/error.h"
#include "rules/database.h"

namespace tarnel::rules {

// DefaultPath: $LOCALAPPDATA/Tarnel/rules.xml when LOCALAPPDATA is set,
// else $XDG_DATA_HOME/Tarnel/rules.xml, else ~/.local/share/Tarnel/rules.xml.
std::string DefaultPath();

// How long Update waits for another process's update of the same file.
// Updates take milliseconds; a lock still held after this is stuck.
inline constexpr std::chrono::milliseconds kLockPatience{20000};

// Update runs change on the database as stored now, under the lock, which
// it waits for up to patience. A lock that cannot be taken gives "rules
// database is locked or unavailable: %w".
// A database that the change left as it was is not written (the file and its
// backup stay). The backup gets the file's permissions. A path that is a
// symbolic link stands for the file it leads to: that file is updated, with
// its lock and backup beside it, and the link stays.
Result<void> Update(const std::string& path, const std::function<Result<void>(Database&)>& change,
                    std::chrono::milliseconds patience = kLockPatience);

// Ensure creates an empty version-1 rules file when none exists, and
// otherwise loads (validates) the existing one.
Result<void> Ensure(const std::string& path);

}  // namespace tarnel::rules
