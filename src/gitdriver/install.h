// Registering the driver with git, for one repository or for the user: the
// two settings of the driver (merge.tarnel.name and merge.tarnel.driver) and
// the attributes block that sends XML files to it. Per repository the
// attributes go to the repository's own info/attributes, so that nothing is
// committed; for the user to the global attributes file (core.attributesFile,
// set to ~/.config/git/attributes when unset). Uninstalling takes away what
// installing added and nothing else. Git's configuration is only changed
// through `git config`.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "gitdriver/git_runner.h"

namespace tarnel::gitdriver {

inline constexpr char kDriverName[] = "Tarnel structural XML merge";

// DriverLine is the command git runs for a file: tarnelPath (quoted for the
// shell) with the flags that make real files merge well and all of git's
// placeholders.
std::string DriverLine(const std::string& tarnelPath);

// Install registers tarnelPath as the driver and returns one line per change
// made (none when everything was in place already). Outside a repository the
// per-repository form fails with "not inside a git repository: ...". home is
// where ~ leads, for the global attributes file.
Result<std::vector<std::string>> Install(const GitRunner& git, bool global, const std::string& tarnelPath,
                                         const std::string& home);

// Uninstall removes the driver's settings and attributes block and returns
// one line per change. An attributes file left empty is deleted, and for the
// user core.attributesFile too when it is the value Install sets.
Result<std::vector<std::string>> Uninstall(const GitRunner& git, bool global);

}  // namespace tarnel::gitdriver
