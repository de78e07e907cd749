#include "rules/store.h"

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>

#include "base/files.h"
#include "fileutil/folders.h"
#include "fileutil/links.h"
#include "fileutil/lock.h"
#include "fileutil/write.h"
#include "rules/validate.h"
#include "rules/write.h"

namespace tarnel::rules {

namespace {

// Ensure's private signal that another process created the file between its
// first look and the lock.
constexpr std::string_view kAppeared = "rules file appeared while waiting for the lock\x01";

// Waiters look again this often: an update holds the lock for milliseconds.
constexpr std::chrono::milliseconds kLockPoll{10};

int attemptsWithin(std::chrono::milliseconds patience) { return 1 + static_cast<int>(patience / kLockPoll); }

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

// The backup is as private as the file, and stays writable by its owner so
// that the next update can replace it even when the file is read-only.
Result<void> writeBackup(const std::string& path) {
  auto previous = base::ReadFile(path);
  if (!previous) {
    if (base::IsNotExist(previous.error())) return {};
    return Fail(previous.error());
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Fail(base::SystemError("stat", path, errno));
  return fileutil::Write(path + ".bak", *previous, (st.st_mode & 07777) | S_IWUSR);
}

}  // namespace

std::string DefaultPath() {
  std::string folder = env("LOCALAPPDATA");
  if (folder.empty()) folder = env("XDG_DATA_HOME");
  if (folder.empty()) {
    const std::string home = env("HOME");
    if (!home.empty()) folder = home + "/.local/share";
  }
  if (folder.empty()) return "Tarnel/rules.xml";
  if (!folder.ends_with('/')) folder += '/';
  return folder + "Tarnel/rules.xml";
}

Result<void> Update(const std::string& linkOrPath, const std::function<Result<void>(Database&)>& change,
                    std::chrono::milliseconds patience) {
  // A rules file kept as a link is the file it leads to: its lock and backup
  // lie beside it, so that every spelling of it takes the same lock.
  const std::string path = fileutil::FollowLinks(linkOrPath);
  if (auto r = fileutil::MakeFolders(fileutil::FolderOf(path)); !r) return r;
  // The database is read only once the lock is ours, so a writer that went
  // first is never overwritten with what was read before it.
  const auto lock = fileutil::LockFile::Acquire(path + ".lock", attemptsWithin(patience), kLockPoll);
  if (!lock) return Fail(Wrap("rules database is locked or unavailable: ", lock.error()));

  auto db = Load(path);
  if (!db) return Fail(db.error());
  const auto before = Serialize(*db);
  if (auto r = change(*db); !r) return r;
  if (auto r = Validate(*db); !r) return r;
  auto bytes = Serialize(*db);
  if (!bytes) return Fail(bytes.error());
  // A change that changed nothing writes nothing: rewriting would replace the
  // backup with a copy of the file and lose the generation before it.
  if (before && *before == *bytes && base::Stat(path)) return {};
  if (auto r = writeBackup(path); !r) return r;
  return fileutil::Write(path, *bytes);
}

Result<void> Ensure(const std::string& path) {
  if (auto exists = base::Stat(path); exists) {
    auto db = Load(path);
    if (!db) return Fail(db.error());
    return {};
  } else if (!base::IsNotExist(exists.error())) {
    return exists;
  }
  auto created = Update(path, [&](Database&) -> Result<void> {
    if (base::Stat(path)) return Fail(std::string(kAppeared));
    return {};
  });
  if (!created && created.error().message == kAppeared) {
    auto db = Load(path);
    if (!db) return Fail(db.error());
    return {};
  }
  return created;
}

}  // namespace tarnel::rules
