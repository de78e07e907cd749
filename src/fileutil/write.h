// Write creates or replaces a file so that readers see either the old or the
// new content, never a mixture, and a failure leaves the old file untouched.
// Every file the system produces goes through it.
//
// Steps: check that the target's folder exists (RequireFolderOf: a missing
// folder is refused, never created); create ".tarnel-<digits>" exclusively
// in it; carry over the permissions of an existing target;
// write, fsync, close; rename over the target; fsync the folder. The temporary
// file never outlives the call, nor a signal that CleanUpOnSignals handles.
// A target the caller may not write is refused with the system's access
// error and left as it is.
//
// Only regular files are replaced: a folder is refused with "Is a
// directory", a device, FIFO or socket with "write <path>: not a regular
// file" (renaming over /dev/null would replace the device for everyone). A
// symbolic link is followed: the file it leads to is replaced and the link
// stays.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "base/error.h"

namespace tarnel::fileutil {

Result<void> Write(const std::string& path, std::string_view data);

// Write with the permission bits mode in place of those of the file it
// replaces (a copy that must be as private as its original).
Result<void> Write(const std::string& path, std::string_view data, mode_t mode);

// Content hands the new file's bytes to put in pieces, in order; its error,
// or put's that it returns, fails the write and leaves the target as it was.
using Put = std::function<Result<void>(std::string_view piece)>;
using Content = std::function<Result<void>(const Put& put)>;

// WriteInPieces is Write for content too large to hold once more as one
// string: each piece goes to the temporary file as it comes.
Result<void> WriteInPieces(const std::string& path, const Content& content);

}  // namespace tarnel::fileutil
