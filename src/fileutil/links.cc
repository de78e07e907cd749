#include "fileutil/links.h"

#include <unistd.h>

#include <sys/stat.h>

#include "fileutil/folders.h"

namespace tarnel::fileutil {

namespace {

// Linux gives up on a path after 40 links (ELOOP); so does FollowLinks.
constexpr int kMaxLinks = 40;

std::string targetOf(const std::string& link, const struct stat& st) {
  // One byte more than the link's size shows a link that grew meanwhile.
  std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size + 1 : 4096), '\0');
  const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  if (n <= 0 || static_cast<size_t>(n) == target.size()) return link;
  target.resize(static_cast<size_t>(n));
  if (target.starts_with('/')) return target;
  const std::string folder = FolderOf(link);
  return (folder == "/" ? std::string() : folder) + "/" + target;
}

}  // namespace

std::string FollowLinks(const std::string& path) {
  std::string current = path;
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::string next = targetOf(current, st);
    if (next == current) return current;
    current = std::move(next);
  }
  return current;
}

}  // namespace tarnel::fileutil
