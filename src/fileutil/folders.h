// Folders of files the system writes: the folder part of a path, the check
// that a file's folder exists, and the creation of a missing folder chain
// with permissions 0700 (the files in it are the user's own: rules,
// preferences).
#pragma once

#include <string>

#include "base/error.h"

namespace tarnel::fileutil {

// FolderOf("a/b/c.xml") == "a/b"; "c.xml" gives "."; "/c.xml" gives "/".
std::string FolderOf(const std::string& path);

// MakeFolders creates folder and its missing parents (0700). An existing
// non-folder in the chain fails with the system's "Not a directory".
// Only the stores that own a folder (the rules and the preferences in the
// user's application-data folder) create it; results never make one.
Result<void> MakeFolders(const std::string& folder);

// RequireFolderOf checks that the folder a file at path would be written in
// exists, links followed as Write follows them. A missing one fails with
// "write <path>: folder <folder> does not exist" (a mistyped --output must
// not end as a new folder tree); one that cannot be examined, or is no
// folder, with the system's error.
Result<void> RequireFolderOf(const std::string& path);

}  // namespace tarnel::fileutil
