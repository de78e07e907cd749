/*
 * Writes bytes to a stream, flushes, and returns stream failure as an error.
 */
#include <cerrno>
#include <cstring>

#include "commands.h"

namespace tarnel::cmd {

Result<void> WriteStandardOutput(std::ostream& out, std::string_view data) {
  // A stale errno would otherwise give the failure message a wrong cause.
  errno = 0;
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  out.flush();
  if (out) return {};
  return Fail(std::string("write standard output: ") + (errno != 0 ? std::strerror(errno) : "stream failed"));
}

}  // namespace tarnel::cmd
