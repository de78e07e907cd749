#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarnel::base {

namespace {
const char kNotExist[] = "No such file or directory";
}

Error SystemError(const std::string& op, const std::string& path, int errnum) {
  return Error{op + " " + path + ": " + std::strerror(errnum)};
}

bool IsNotExist(const Error& e) {
  const std::string& m = e.message;
  return m.size() >= sizeof kNotExist - 1 &&
         m.compare(m.size() - (sizeof kNotExist - 1), std::string::npos, kNotExist) == 0;
}

Result<std::string> ReadFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(SystemError("open", path, errno));
  std::string data;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Fail(SystemError("read", path, EISDIR));
  }
  if (st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return Fail(SystemError("read", path, e));
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

Result<void> Stat(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Fail(SystemError("stat", path, errno));
  return {};
}

}  // namespace tarnel::base
