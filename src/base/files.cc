#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/memory.h"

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
  // Read straight into the string, sized from the file (one byte more, so
  // that the end shows in the same pass); a file that grew meanwhile makes
  // it grow.
  size_t want = st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : size_t{1} << 16;
  size_t used = 0;
  for (bool end = false; !end; want *= 2) {
    int error = 0;
    data.resize_and_overwrite(want, [&](char* p, size_t n) {
      AdviseHugePages(p + used, n - used);
      while (used < n) {
        const ssize_t got = ::read(fd, p + used, n - used);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
          error = errno;
          break;
        }
        if (got == 0) {
          end = true;
          break;
        }
        used += static_cast<size_t>(got);
      }
      return used;
    });
    if (error != 0) {
      ::close(fd);
      return Fail(SystemError("read", path, error));
    }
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
