// Writing the result to the output file: once, under a lock file beside it,
// and only when no other program touched the output since the session began.
#include <unistd.h>

#include <cerrno>
#include <string>

#include <sys/stat.h>

#include "base/files.h"
#include "fileutil/folders.h"
#include "fileutil/lock.h"
#include "fileutil/write.h"
#include "interactive/session.h"
#include "xmltree/parse.h"

namespace tarnel::interactive {

namespace {

// withRoot: the local file with its root element replaced by root, so that
// the prolog, the trailing content and the encoding stay the local file's.
Result<std::string> withRoot(std::string_view local, const xmltree::Node& root) {
  auto doc = xmltree::Parse(local);
  if (!doc) return Fail(doc.error());
  xmltree::Node* replacement = (*doc)->Import(root);
  for (xmltree::Part& p : (*doc)->Parts) {
    if (p.Kind == xmltree::PartKind::Element) p = xmltree::Part::Of(replacement);
  }
  (*doc)->Root = replacement;
  return (*doc)->Bytes();
}

// writeFailure: a failure to write the output in the user's words where
// the system's error number says what stands in the way.
Error writeFailure(const std::string& path, const Error& cause) {
  switch (cause.errnum) {
    case EACCES:
    case EPERM:
    case EROFS:
      return Error{"нет прав на запись результата: " + path, cause.errnum};
    case ENOSPC:
    case EDQUOT:
      return Error{"на диске нет места для результата: " + path, cause.errnum};
    case ENOENT:
    case ENOTDIR:
      return Error{"папка результата не существует: " + fileutil::FolderOf(path), cause.errnum};
    default:
      return cause;
  }
}

// writable: the output can be written where it is. The folder must exist
// (it is not created behind the user's back), and an existing output must
// not be read-only: replacing it by renaming would otherwise ignore that.
Result<void> writable(const std::string& path) {
  const std::string folder = fileutil::FolderOf(path);
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return Fail("папка результата не существует: " + folder);
  }
  if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0) {
    return Fail(Error{"файл результата доступен только для чтения: " + path, errno});
  }
  if (::access(folder.c_str(), W_OK) != 0) return Fail(writeFailure(path, Error{"", errno}));
  return {};
}

}  // namespace

Result<void> Session::Save(std::string_view choice, bool keepChanged) {
  return saveTo(Options.Output, true, choice, keepChanged);
}

Result<void> Session::SaveAs(const std::string& path, std::string_view choice, bool keepChanged, bool replace) {
  if (path.empty()) return Fail("укажите путь результата");
  Result<std::string> target = AbsoluteClean(path);
  if (!target) return Fail(target.error());
  if (SamePath(*target, Options.Base) || SamePath(*target, Options.Remote)) {
    return Fail("результат не должен заменять base или remote");
  }
  for (const std::string* settings : {&Options.Rules, &Options.UserRules}) {
    if (!settings->empty() && SamePath(*settings, *target))
      return Fail("путь настроек совпадает с XML или результатом");
  }
  const bool output = SamePath(*target, Options.Output);
  if (!output && !replace && ::access(target->c_str(), F_OK) == 0) {
    return Fail(Error{"файл уже существует: " + *target, EEXIST});
  }
  return saveTo(output ? Options.Output : *target, output, choice, keepChanged);
}

// saveTo writes the chosen result to target; snapshot: target is the
// output, which must still be as it was when the session started.
Result<void> Session::saveTo(const std::string& target, bool snapshot, std::string_view choice, bool keepChanged) {
  // A save asked for while the session was open, and closed while it
  // waited for a long operation, is cancelled rather than refused.
  const bool openWhenAsked = !closed;
  std::lock_guard lock(mu);
  if (closed && openWhenAsked) return Fail("операция отменена");
  if (closed || phase != kPhaseCompared || !report || (!report->Ready && !asText)) {
    return Fail("сначала выполните сравнение");
  }
  std::string bytes;
  if (choice == "merged") {
    bytes = result;
  } else if (choice == "local" || choice == "remote") {
    if (auto loaded = loadInputTrees(); !loaded) return Fail(loaded.error());
    Result<std::string> chosen = withRoot(input[1], *docs[choice == "local" ? 1 : 2]->Root);
    if (!chosen) return Fail(chosen.error());
    bytes = std::move(*chosen);
  } else {
    return Fail("неизвестный вариант результата");
  }
  if (bytes.empty()) return Fail("неразрешенные конфликты");
  if (auto parsed = xmltree::Parse(bytes); !parsed) return Fail(parsed.error());
  if (!keepChanged) {
    // The output may be the local file; its own check below covers it.
    if (std::string changed = changedInput();
        !changed.empty() && !(changed == Options.Local && SamePath(Options.Local, Options.Output))) {
      return Fail(changed + " изменился на диске после открытия");
    }
  }

  std::lock_guard writing(commit);
  if (closed) return Fail("операция отменена");
  if (auto ok = writable(target); !ok) return ok;
  auto locked = fileutil::LockFile::Acquire(target + ".tarnel-lock");
  if (!locked && writeFailure(target, locked.error()).message != locked.error().message) {
    return Fail(writeFailure(target, locked.error()));
  }
  if (!locked) return Fail(Wrap("результат занят другой операцией: ", locked.error()));
  if (snapshot) {
    Result<std::string> now = base::ReadFile(target);
    if (!now && !base::IsNotExist(now.error())) return Fail(now.error());
    if (now.has_value() != outputExisted || (now && *now != outputBefore)) {
      return Fail("файл результата изменился после запуска; сохранение отменено");
    }
  }
  if (auto written = fileutil::Write(target, bytes); !written) {
    return Fail(writeFailure(target, written.error()));
  }
  saved = true;
  closed = true;
  return {};
}

}  // namespace tarnel::interactive
