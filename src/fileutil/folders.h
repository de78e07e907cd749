// Folders of files the system writes: the folder part of a path, and the
// creation of a missing folder chain with permissions 0700 (the files in it
// are the user's own: results, rules, preferences).
#pragma once

#include <string>

#include "base/error.h"

namespace tarnel::fileutil {

// FolderOf("a/b/c.xml") == "a/b"; "c.xml" gives "."; "/c.xml" gives "/".
std::string FolderOf(const std::string& path);

// MakeFolders creates folder and its missing parents (0700). An existing
// non-folder in the chain fails with the system's "Not a directory".
Result<void> MakeFolders(const std::string& folder);

}  // namespace tarnel::fileutil
