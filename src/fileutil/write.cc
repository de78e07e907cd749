#include "fileutil/write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <sys/stat.h>

#include "base/crypto.h"
#include "base/files.h"
#include "fileutil/folders.h"
#include "fileutil/links.h"
#include "fileutil/signal_cleanup.h"

namespace tarnel::fileutil {

namespace {

using base::SystemError;

// The process umask, read without changing it (umask(2) can only swap it).
mode_t CurrentUmask() {
  auto status = base::ReadFile("/proc/self/status");
  if (status) {
    const size_t at = status->find("\nUmask:");
    if (at != std::string::npos) return static_cast<mode_t>(std::strtoul(status->c_str() + at + 8, nullptr, 8));
  }
  return 022;
}

std::string RandomDigits() {
  const std::string bytes = base::RandomBytes(8);
  uint64_t v = 0;
  std::memcpy(&v, bytes.data(), sizeof v);
  return std::to_string(v % 10000000000ULL);
}

// Closes fd (if open) and removes the temporary file on every path out, and
// on a handled signal while it exists.
struct TempFile {
  std::string path;
  int fd = -1;
  bool consumed = false;
  RemovedOnSignal onSignal;
  ~TempFile() {
    if (fd >= 0) ::close(fd);
    onSignal.Cancel();
    if (!consumed && !path.empty()) ::unlink(path.c_str());
  }
};

Result<void> WriteAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(SystemError("write", path, errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Content whole(std::string_view data) {
  return [data](const Put& put) { return put(data); };
}

// replaceRegularFile replaces the regular file at path, whose links are already
// followed (one still there is refused: rename(2) would replace the link).
// The new file gets mode, else the permissions of the file it replaces,
// else those of a new file.
Result<void> replaceRegularFile(const std::string& path, const Content& content, std::optional<mode_t> mode) {
  const std::string folder = FolderOf(path);
  if (auto r = RequireFolderOf(path); !r) return r;

  // A read-only target is refused rather than silently replaced: users mark
  // files read-only to protect them, and rename(2) would ignore the mark.
  // Without any write bit it counts as read-only even for root.
  struct stat target {};
  const bool exists = ::lstat(path.c_str(), &target) == 0;
  if (exists) {
    if (S_ISDIR(target.st_mode)) return Fail(SystemError("open", path, EISDIR));
    if (!S_ISREG(target.st_mode)) return Fail("write " + path + ": not a regular file");
    if ((target.st_mode & 0222) == 0) return Fail(SystemError("open", path, EACCES));
    if (::access(path.c_str(), W_OK) != 0) return Fail(SystemError("open", path, errno));
  }

  TempFile temp;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = (folder == "/" ? std::string() : folder) + "/.tarnel-" + RandomDigits();
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      temp.path = std::move(candidate);
      temp.fd = fd;
      temp.onSignal = RemovedOnSignal(temp.path);
      break;
    }
    if (errno != EEXIST) return Fail(SystemError("open", candidate, errno));
  }
  if (temp.fd < 0) return Fail("open " + folder + "/.tarnel-*: could not create a temporary file");

  if (!mode) mode = exists ? (target.st_mode & 07777) : (0666 & ~CurrentUmask());
  if (::fchmod(temp.fd, *mode) != 0) return Fail(SystemError("chmod", temp.path, errno));
  const Put put = [&](std::string_view piece) { return WriteAll(temp.fd, piece, temp.path); };
  if (auto r = content(put); !r) return r;
  if (::fsync(temp.fd) != 0) return Fail(SystemError("sync", temp.path, errno));
  const int fd = temp.fd;
  temp.fd = -1;
  if (::close(fd) != 0) return Fail(SystemError("close", temp.path, errno));
  if (::rename(temp.path.c_str(), path.c_str()) != 0) {
    return Fail(Error{"rename " + temp.path + " " + path + ": " + std::strerror(errno)});
  }
  temp.consumed = true;
  // Make the rename itself durable; a failure here no longer affects content.
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace

Result<void> Write(const std::string& path, std::string_view data) {
  return replaceRegularFile(FollowLinks(path), whole(data), std::nullopt);
}

Result<void> Write(const std::string& path, std::string_view data, mode_t mode) {
  return replaceRegularFile(FollowLinks(path), whole(data), mode);
}

Result<void> WriteInPieces(const std::string& path, const Content& content) {
  return replaceRegularFile(FollowLinks(path), content, std::nullopt);
}

}  // namespace tarnel::fileutil
