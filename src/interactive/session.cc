// Creating a session, reading its state, reloading its rules and closing it.
#include "interactive/session.h"

#include <string>
#include <utility>

#include "base/files.h"
#include "base/memory.h"
#include "rules/combine.h"
#include "rules/store.h"
#include "xmltree/parse.h"

namespace tarnel::interactive {

namespace {

constexpr std::string_view kFinished = "операция завершена";

// readDocument reads one input into bytes and parses it; a parse error
// names the file. The document views bytes (not a copy of them), so bytes
// must stay in place, unchanged, for as long as the document lives.
Result<std::unique_ptr<xmltree::Document>> readDocument(const std::string& path, std::string& bytes) {
  Result<std::string> data = base::ReadFile(path);
  if (!data) return Fail(data.error());
  bytes = std::move(*data);
  auto doc = xmltree::ParseBorrowed(bytes);
  if (!doc) return Fail(Wrap(path + ": ", doc.error()));
  return std::move(*doc);
}

}  // namespace

Session::Session(const interactive::Options& options)
    : Options(options), decisions(std::make_shared<const DecisionMap>()) {}

Session::~Session() = default;

Result<std::unique_ptr<Session>> Session::New(const interactive::Options& options) {
  std::unique_ptr<Session> s(new Session(options));
  std::lock_guard lock(s->mu);
  if (!s->documentSession()) {
    if (auto ensured = rules::Ensure(options.Rules); !ensured) {
      return Fail(Wrap("файл правил " + options.Rules + ": ", ensured.error()));
    }
    if (auto refreshed = s->refresh(false); !refreshed) return Fail(refreshed.error());
    return s;
  }
  // Every decision makes and drops three documents' texts and trees.
  base::MapLargeBlocks();
  if (auto read = s->readInputs(); !read) return Fail(read.error());
  if (!options.Output.empty()) {
    Result<std::string> output = base::ReadFile(options.Output);
    if (output) {
      s->outputBefore = std::move(*output);
      s->outputExisted = true;
    } else if (!base::IsNotExist(output.error())) {
      return Fail(output.error());
    }
  }
  if (auto refreshed = s->refresh(true); !refreshed) return Fail(refreshed.error());
  return s;
}

Result<void> Session::readInputs() {
  for (const std::string* path : {&Options.Base, &Options.Local, &Options.Remote}) {
    auto doc = readDocument(*path, input[docs.size()]);
    if (!doc) return Fail(doc.error());
    docs.push_back(std::move(*doc));
  }
  for (size_t side = 0; side < 3; side++) {
    const xmltree::Document& doc = *docs[side];
    formats[side] = doc.Format;
    // A UTF-8 input is parsed in place: its text is a view of its bytes,
    // which stay while the session keeps them.
    const std::string& bytes = input[side];
    const bool inPlace =
        doc.Source.data() >= bytes.data() && doc.Source.data() + doc.Source.size() <= bytes.data() + bytes.size();
    if (doc.Format.codec == xmltree::Codec::None && inPlace) texts[side] = doc.Source;
  }
  rootURI = docs[0]->Root->Name().URI;
  rootLocal = docs[0]->Root->Name().Local;
  return {};
}

Result<State> Session::Reload() {
  std::lock_guard lock(mu);
  if (closed) return Fail(std::string(kFinished));
  if (auto refreshed = refresh(true); !refreshed) return Fail(refreshed.error());
  return state();
}

int Session::Close() {
  std::lock_guard lock(commit);
  closed = true;
  return saved || !documentSession() ? 0 : 3;
}

Result<std::string> Session::MarshaledState() {
  std::lock_guard lock(mu);
  return base::DumpJSON(ToJSON(state()));
}

State Session::state() const {
  State s;
  s.Options = Options;
  s.Revision = revision;
  s.Phase = phase;
  if (!documentSession()) {
    s.Database = rules::Clone(db);
    return s;
  }
  s.Root = rootName().String();
  s.Report = report;
  s.Conflicts = conflicts;
  s.CanSave = !result.empty() && !closed;
  s.CanUndo = !undo.empty() && !closed;
  s.Saved = saved;
  if (nodes) {
    for (const ReviewNode* node : nodeOrder) s.Changes += node->basis->Changed ? 1 : 0;
  }
  if (decisions) {
    for (const auto& [id, decision] : *decisions) s.Decisions += decision->Steps;
  }
  s.AsText = asText;
  s.CanRedo = !redo.empty() && !closed;
  return s;
}

}  // namespace tarnel::interactive
