// The rules file on disk: its default location, and the only way it is
// changed: read, change, validate and write under an exclusive lock file
// (P + ".lock", no waiting), with a byte-exact backup of the previous file
// (P + ".bak") and an atomic replacement.
#pragma once

#include <functional>
#include <string>

#include "base/error.h"
#include "rules/database.h"

namespace tarnel::rules {

// DefaultPath: $LOCALAPPDATA/Tarnel/rules.xml when LOCALAPPDATA is set,
// else $XDG_DATA_HOME/Tarnel/rules.xml, else ~/.local/share/Tarnel/rules.xml.
std::string DefaultPath();

// Update runs change on the database as stored now, under the lock. A lock
// that cannot be taken gives "rules database is locked or unavailable: %w".
// A database that the change left as it was is not written (the file and its
// backup stay). The backup gets the file's permissions. A path that is a
// symbolic link stands for the file it leads to: that file is updated, with
// its lock and backup beside it, and the link stays.
Result<void> Update(const std::string& path, const std::function<Result<void>(Database&)>& change);

// Ensure creates an empty version-1 rules file when none exists, and
// otherwise loads (validates) the existing one.
Result<void> Ensure(const std::string& path);

}  // namespace tarnel::rules
