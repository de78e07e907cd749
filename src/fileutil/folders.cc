/*
 * Splits paths and checks or creates folders, with FolderOf supplying the parent both for the
 * recursion in MakeFolders and for the check in RequireFolderOf.
 */
#include "fileutil/folders.h"

#include <cerrno>

#include <sys/stat.h>

#include "base/files.h"
#include "fileutil/links.h"

namespace tarnel::fileutil {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

Result<void> MakeFolders(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return Fail(base::SystemError("mkdir", folder, ENOTDIR));
  }
  // FolderOf shortens no further than these two, so the recursion ends here: "a/b" leads to "a",
  // then ".".
  if (folder != "/" && folder != ".") {
    if (auto r = MakeFolders(FolderOf(folder)); !r) return r;
  }
  // Another process may create the folder after the stat above, so EEXIST counts as success.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return Fail(base::SystemError("mkdir", folder, errno));
  }
  return {};
}

Result<void> RequireFolderOf(const std::string& path) {
  const std::string folder = FolderOf(FollowLinks(path));
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    if (errno == ENOENT) return Fail(Error{"write " + path + ": folder " + folder + " does not exist", ENOENT});
    return Fail(base::SystemError("stat", folder, errno));
  }
  if (!S_ISDIR(st.st_mode)) return Fail(base::SystemError("write", path, ENOTDIR));
  return {};
}

}  // namespace tarnel::fileutil
