// Telling that another program changed one of the three documents since
// the session read it, and reading them again, so that the user goes on
// from the files as they are now. The new state is built aside, in a
// session of its own, and taken over only once every step of it has
// succeeded.
#include <array>
#include <string>
#include <utility>

#include "base/files.h"
#include "base/memory.h"
#include "interactive/session.h"

namespace tarnel::interactive {

namespace {

constexpr std::string_view kFinished = "операция завершена";
constexpr std::string_view kNoDocuments = "редактор правил не открывает документов";
constexpr std::string_view kUnreadable = "не удалось перечитать файлы; осталась прежняя версия: ";

// sameElements: the node has the same elements, deeply, on every side, so
// that a decision about it means what it meant when it was made.
bool sameElements(const ReviewNode& before, const ReviewNode& now) { return before.signatures == now.signatures; }

}  // namespace

Result<State> Session::Reread() {
  std::lock_guard lock(mu);
  if (closed) return Fail(std::string(kFinished));
  if (!documentSession()) return Fail(std::string(kNoDocuments));
  // Two sessions live side by side until the end: the old one keeps no
  // trees meanwhile, and loads them again should this one fail.
  dropTrees();
  base::ReleaseFreeMemory();
  // This operation's own: no other thread sees it, so its private steps
  // run without its lock.
  std::unique_ptr<Session> fresh(new Session(Options));
  if (auto read = fresh->readInputs(); !read) return Fail(Wrap(std::string(kUnreadable), read.error()));
  if (auto refreshed = fresh->refresh(true); !refreshed) return Fail(refreshed.error());
  if (phase == kPhaseCompared && (fresh->report->Ready || asText)) {
    // The first comparison without decisions, as a new window makes it:
    // its move conflicts and first result are the files' own.
    if (auto failure = fresh->compare(asText).second) return Fail(*failure);
    auto kept = decisionsStillApplying(*fresh);
    if (!kept->empty()) {
      fresh->decisions = std::move(kept);
      // Decisions that no longer fit together with the new files are
      // dropped with the others; the page tells how many were kept.
      if (fresh->recompare().second) fresh->decisions = std::make_shared<const DecisionMap>();
    }
  }
  adopt(*fresh);
  base::ReleaseFreeMemory();
  return state();
}

std::string Session::ChangedOnDisk() {
  std::lock_guard lock(mu);
  if (closed || !documentSession()) return {};
  return changedInput();
}

// changedInput: the first of the input files whose bytes on disk are no
// longer those the session read, or empty.
std::string Session::changedInput() const {
  const std::array<const std::string*, 3> paths{&Options.Base, &Options.Local, &Options.Remote};
  for (size_t side = 0; side < 3; side++) {
    Result<std::string> now = base::ReadFile(*paths[side]);
    if (!now || *now != input[side]) return *paths[side];
  }
  return {};
}

std::shared_ptr<const DecisionMap> Session::decisionsStillApplying(const Session& fresh) const {
  auto kept = std::make_shared<DecisionMap>();
  if (!nodes || !fresh.nodes) return kept;
  for (const auto& [id, decision] : *decisions) {
    auto before = nodes->find(id);
    auto now = fresh.nodes->find(id);
    if (before != nodes->end() && now != fresh.nodes->end() && sameElements(before->second, now->second)) {
      kept->emplace(id, decision);
    }
  }
  return kept;
}

// adopt takes over everything fresh read and built. The parsed trees stay
// behind: they view fresh's strings, whose short contents move, and the
// operations load them again when they need them.
void Session::adopt(Session& fresh) {
  dropTrees();
  fresh.dropTrees();
  for (size_t side = 0; side < 3; side++) {
    // A UTF-8 text views its input: made again over the moved string, as
    // a short string's bytes move with it.
    const std::string_view text = fresh.texts[side];
    const size_t at = text.empty() ? 0 : static_cast<size_t>(text.data() - fresh.input[side].data());
    input[side] = std::move(fresh.input[side]);
    texts[side] = text.empty() ? std::string_view() : std::string_view(input[side]).substr(at, text.size());
  }
  formats = fresh.formats;
  rootURI = std::move(fresh.rootURI);
  rootLocal = std::move(fresh.rootLocal);
  db = std::move(fresh.db);
  report = std::move(fresh.report);
  reportElements = std::move(fresh.reportElements);
  revision = std::move(fresh.revision);
  phase = std::move(fresh.phase);
  conflicts = std::move(fresh.conflicts);
  moveConflicts = std::move(fresh.moveConflicts);
  result = std::move(fresh.result);
  preview = std::move(fresh.preview);
  resultUTF8 = fresh.resultUTF8;
  asText = fresh.asText;
  nodes = std::move(fresh.nodes);
  nodeOrder = std::move(fresh.nodeOrder);
  scope = std::move(fresh.scope);
  decisions = std::move(fresh.decisions);
  undo.clear();
  redo.clear();
  if (!Options.Output.empty() && SamePath(Options.Local, Options.Output)) {
    outputBefore = input[1];
    outputExisted = true;
  }
}

}  // namespace tarnel::interactive
