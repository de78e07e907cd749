// Writing the result to the output file: once, under a lock file beside it,
// and only when no other program touched the output since the session began.
#include <string>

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
    if (p.Kind == xmltree::PartKind::Element) p.Element = replacement;
  }
  (*doc)->Root = replacement;
  return (*doc)->Bytes();
}

}  // namespace

Result<void> Session::Save(std::string_view choice) {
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

  std::lock_guard writing(commit);
  if (closed) return Fail("операция отменена");
  if (auto made = fileutil::MakeFolders(fileutil::FolderOf(Options.Output)); !made) return made;
  auto locked = fileutil::LockFile::Acquire(Options.Output + ".tarnel-lock");
  if (!locked) return Fail(Wrap("результат занят другой операцией: ", locked.error()));
  Result<std::string> now = base::ReadFile(Options.Output);
  if (!now && !base::IsNotExist(now.error())) return Fail(now.error());
  if (now.has_value() != outputExisted || (now && *now != outputBefore)) {
    return Fail("файл результата изменился после запуска; сохранение отменено");
  }
  if (auto written = fileutil::Write(Options.Output, bytes); !written) return written;
  saved = true;
  closed = true;
  return {};
}

}  // namespace tarnel::interactive
