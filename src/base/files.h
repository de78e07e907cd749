// Reading files, and the operating system's error texts in the form the
// system reports them: "<operation> <path>: <reason>", for example
// "open /tmp/a.xml: No such file or directory". The reason is strerror's text
// in the process locale; the error also keeps the error number, by which
// callers tell causes apart.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarnel::base {

// The largest file ReadFile reads. A document's tree counts the bytes of
// its text in 32 bits, and decoding can double a file (windows-1251 to
// UTF-8); nothing larger could be merged in any memory.
inline constexpr size_t kMaxFileBytes = size_t{2} << 30;

// HeadCheck looks at the first kHeadBytes of a longer file before the rest
// is read, so that a file of gigabytes that is refused by its first bytes
// is refused without being read whole. Its failure is ReadFile's.
using HeadCheck = std::function<Result<void>(std::string_view head)>;
inline constexpr size_t kHeadBytes = size_t{1} << 20;

// ReadFile returns the whole content of the file at path. Only a regular
// file (or a link to one) is read: anything else is refused before it is
// read from, and so never blocks: a folder with "read <path>: Is a
// directory", a FIFO, device or socket with "read <path>: not a regular
// file". A file above kMaxFileBytes fails with "read <path>: File too
// large" (EFBIG), room for it that cannot be allocated with ENOMEM: "read
// <path>: Cannot allocate memory".
Result<std::string> ReadFile(const std::string& path, const HeadCheck& checkHead = {});

// SystemError formats errno as "<op> <path>: <strerror(errnum)>" and keeps
// errnum in the error.
Error SystemError(const std::string& op, const std::string& path, int errnum);

// IsNotExist reports whether an error of ReadFile or Stat (or one that
// wraps it) was caused by a missing file: its error number is ENOENT.
bool IsNotExist(const Error& e);

// Stat fails with the system's error when path cannot be examined.
Result<void> Stat(const std::string& path);

}  // namespace tarnel::base
