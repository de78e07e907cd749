// Write creates or replaces a file so that readers see either the old or the
// new content, never a mixture, and a failure leaves the old file untouched.
// Every file the system produces goes through it.
//
// Steps: create the folder chain (0700); create ".tarnel-<digits>" exclusively
// in the target's folder; carry over the permissions of an existing target;
// write, fsync, close; rename over the target; fsync the folder. The temporary
// file never outlives the call. A target the caller may not write is refused
// with the system's access error and left as it is.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace tarnel::fileutil {

Result<void> Write(const std::string& path, std::string_view data);

}  // namespace tarnel::fileutil
