// Symbolic links among the files the system writes: a user who keeps a file
// as a link to one elsewhere expects that file to be written, and the link
// to stay.
#pragma once

#include <string>

namespace tarnel::fileutil {

// FollowLinks returns the path that a chain of symbolic links starting at
// path ends in: path itself when it is no link, the target of a dangling
// link (which may not exist yet). A relative target counts from the folder
// of its link. Paths that cannot be examined, and chains longer than the
// system's own limit, are returned as reached, for the caller's next file
// operation to report.
std::string FollowLinks(const std::string& path);

}  // namespace tarnel::fileutil
