#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/memory.h"

namespace tarnel::base {

Error SystemError(const std::string& op, const std::string& path, int errnum) {
  return Error{op + " " + path + ": " + std::strerror(errnum), errnum};
}

bool IsNotExist(const Error& e) { return e.errnum == ENOENT; }

namespace {

// canAllocate asks the C allocator for size bytes and gives them back at once,
// untouched. The room for a file is asked for this way first because a failed
// operator new cannot always be caught: under AddressSanitizer it ends the
// process, while malloc returns null (with allocator_may_return_null=1).
bool canAllocate(size_t size) {
  // Called through a volatile pointer: a compiler may otherwise drop a
  // request whose memory is never used and take it as granted.
  static void* (*volatile const allocate)(size_t) = std::malloc;
  void* p = allocate(size);
  std::free(p);
  return p != nullptr;
}

// readAll reads fd to its end straight into data, with room for want bytes
// first and twice as much each time the file turns out longer. Returns 0 or
// the errno value of the failure; room that cannot be allocated is ENOMEM.
int readAll(int fd, size_t want, std::string& data) {
  size_t used = 0;
  for (bool end = false; !end; want *= 2) {
    // The string allocates one byte more, for its terminating null.
    if (want > data.max_size() || !canAllocate(want + 1)) return ENOMEM;
    int error = 0;
    try {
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
    } catch (const std::bad_alloc&) {
      return ENOMEM;
    }
    if (error != 0) return error;
  }
  return 0;
}

}  // namespace

Result<std::string> ReadFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(SystemError("open", path, errno));
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Fail(SystemError("read", path, EISDIR));
  }
  // Sized from the file, one byte more so that the end shows in the same
  // pass; a file that grew meanwhile, or one whose size the system does not
  // know (0), makes the string grow.
  const size_t want = st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : size_t{1} << 16;
  std::string data;
  const int error = readAll(fd, want, data);
  ::close(fd);
  if (error != 0) return Fail(SystemError("read", path, error));
  return data;
}

Result<void> Stat(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Fail(SystemError("stat", path, errno));
  return {};
}

}  // namespace tarnel::base
