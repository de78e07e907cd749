#include "base/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include <sys/stat.h>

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

// readAll reads fd to its end straight into data, after the data.size()
// bytes already there, with room for want bytes first and twice as much each
// time the file turns out longer; with a limit, it stops once it holds
// limit bytes. Returns 0 or the errno value of the failure; room that cannot
// be allocated is ENOMEM, a file that grows past kMaxFileBytes EFBIG.
int readAll(int fd, size_t want, std::string& data, size_t limit = 0) {
  size_t used = data.size();
  for (bool end = false; !end; want *= 2) {
    want = std::max(want, used + 1);
    if (limit != 0) want = std::min(want, limit);
    if (used > kMaxFileBytes) return EFBIG;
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
    if (limit != 0 && used >= limit) return 0;
  }
  return 0;
}

// Refuses what is not a regular file: a folder by its errno, anything else
// (a FIFO or a device would block or never end) in words.
std::optional<Error> notRegular(const std::string& path, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return SystemError("read", path, EISDIR);
  if (!S_ISREG(st.st_mode)) return Error{"read " + path + ": not a regular file"};
  return std::nullopt;
}

// Opens path for reading only when it is a regular file. It is examined
// before it is opened, as opening a device may already act, and opened
// without waiting, as opening a FIFO waits for a writer; the open file is
// examined again in case the path changed between the two.
Result<int> openRegular(const std::string& path, struct stat& st) {
  if (::stat(path.c_str(), &st) != 0) return Fail(SystemError("open", path, errno));
  if (auto refused = notRegular(path, st)) return Fail(*refused);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Fail(SystemError("open", path, errno));
  std::optional<Error> refused;
  if (::fstat(fd, &st) != 0) {
    refused = SystemError("read", path, errno);
  } else {
    refused = notRegular(path, st);
  }
  if (refused) {
    ::close(fd);
    return Fail(*refused);
  }
  return fd;
}

}  // namespace

Result<std::string> ReadFile(const std::string& path, const HeadCheck& checkHead) {
  struct stat st {};
  const Result<int> fd = openRegular(path, st);
  if (!fd) return Fail(fd.error());
  const size_t size = st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  if (size > kMaxFileBytes) {
    ::close(*fd);
    return Fail(SystemError("read", path, EFBIG));
  }
  std::string data;
  int error = 0;
  // A file whose size the system does not know (0, as under /proc) may be
  // long as well: its head is read and checked first all the same.
  if (checkHead && (size == 0 || size > kHeadBytes)) {
    error = readAll(*fd, kHeadBytes, data, kHeadBytes);
    if (error == 0 && data.size() == kHeadBytes) {
      if (Result<void> head = checkHead(data); !head) {
        ::close(*fd);
        return Fail(head.error());
      }
    }
  }
  // Sized from the file, one byte more so that the end shows in the same
  // pass; a file that grew meanwhile, or one whose size the system does not
  // know (0), makes the string grow.
  if (error == 0) error = readAll(*fd, size > 0 ? size + 1 : size_t{1} << 16, data);
  ::close(*fd);
  if (error != 0) return Fail(SystemError("read", path, error));
  return data;
}

Result<void> Stat(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Fail(SystemError("stat", path, errno));
  return {};
}

}  // namespace tarnel::base
