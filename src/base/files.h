// Reading files, and the operating system's error texts in the form the
// system reports them: "<operation> <path>: <reason>", for example
// "open /tmp/a.xml: No such file or directory". The reason is strerror's text
// in the process locale; the error also keeps the error number, by which
// callers tell causes apart.
#pragma once

#include <string>

#include "base/error.h"

namespace tarnel::base {

// ReadFile returns the whole content of the file at path. Room for it that
// cannot be allocated fails with ENOMEM: "read <path>: Cannot allocate memory".
Result<std::string> ReadFile(const std::string& path);

// SystemError formats errno as "<op> <path>: <strerror(errnum)>" and keeps
// errnum in the error.
Error SystemError(const std::string& op, const std::string& path, int errnum);

// IsNotExist reports whether an error of ReadFile or Stat (or one that
// wraps it) was caused by a missing file: its error number is ENOENT.
bool IsNotExist(const Error& e);

// Stat fails with the system's error when path cannot be examined.
Result<void> Stat(const std::string& path);

}  // namespace tarnel::base
