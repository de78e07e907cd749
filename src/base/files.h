// Reading files, and the operating system's error texts in the form the
// system reports them: "<operation> <path>: <reason>", for example
// "open /tmp/a.xml: No such file or directory".
#pragma once

#include <string>

#include "base/error.h"

namespace tarnel::base {

// ReadFile returns the whole content of the file at path.
Result<std::string> ReadFile(const std::string& path);

// SystemError formats errno as "<op> <path>: <strerror(errnum)>".
Error SystemError(const std::string& op, const std::string& path, int errnum);

// IsNotExist reports whether an error of ReadFile or Stat was caused by a
// missing file (ENOENT).
bool IsNotExist(const Error& e);

// Stat fails with the system's error when path cannot be examined.
Result<void> Stat(const std::string& path);

}  // namespace tarnel::base
