// Every folder of tests/interactive/decisions is one session over real
// files: base.xml, local.xml, remote.xml, rules.xml and a steps file. The
// steps file holds blocks separated by blank lines; a block's first line is
// a step, its other lines what must hold after it ("#" lines are comments):
//
//   compare
//   resolve PATH CHOICE [FILE]   FILE holds the typed text of choice "xml"
//   undo
//   save                         saves "merged" (ends the session)
//
//   result: FILE                 the result's root element, as standalone XML
//   output: FILE                 the saved output, byte for byte
//   conflicts: none | conflict: PATH: REASON (one line each, in order)
//   decisions: none | decision: PATH = CHOICE (one line each, in ID order)
//   stored: PATH FILE            the XML text stored for the decision at PATH
//   undo: yes | no               CanUndo
//   error: MESSAGE               the step fails with MESSAGE and changes
//                                nothing (result, conflicts, decisions, undo)
//
// A PATH names a row by the labels from the root down, "/" between them;
// "item:a" stands for the label "item · a".
#include <algorithm>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "base/files.h"
#include "interactive/session.h"
#include "support/temp_dir.h"

namespace tarnel::interactive {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  auto data = base::ReadFile(p.string());
  EXPECT_TRUE(data.has_value()) << p << ": " << data.error().message;
  return data.has_value() ? *data : std::string();
}

struct Block {
  int line = 0;
  std::string step;
  std::vector<std::string> expectations;
};

std::vector<Block> blocksOf(const std::string& text) {
  std::vector<Block> blocks;
  std::istringstream in(text);
  std::string line;
  bool open = false;
  for (int number = 1; std::getline(in, line); number++) {
    if (line.starts_with("#")) continue;
    if (line.empty()) {
      open = false;
      continue;
    }
    if (!open) {
      blocks.push_back(Block{number, line, {}});
      open = true;
    } else {
      blocks.back().expectations.push_back(line);
    }
  }
  return blocks;
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// What the steps see of a session: its rows by path and by ID.
class Replay {
 public:
  Replay(const fs::path& dir) : dir_(dir) {
    for (const char* name : {"base.xml", "local.xml", "remote.xml", "rules.xml"}) {
      fs::copy_file(dir / name, fs::path(temp_.path()) / name);
    }
    Options options;
    options.Mode = "merge";
    options.Rules = temp_ / "rules.xml";
    options.Base = temp_ / "base.xml";
    options.Local = temp_ / "local.xml";
    options.Remote = temp_ / "remote.xml";
    options.Output = temp_ / "out.xml";
    auto s = Session::New(options);
    EXPECT_TRUE(s.has_value()) << s.error().message;
    if (s) session_ = std::move(*s);
  }

  bool ready() const { return session_ != nullptr; }

  void run(const Block& block) {
    SCOPED_TRACE("steps line " + std::to_string(block.line) + ": " + block.step);
    const Snapshot before = snapshot();
    std::optional<base::Error> error;
    const std::vector<std::string> w = words(block.step);
    ASSERT_FALSE(w.empty());
    if (w[0] == "compare") {
      error = session_->Compare().second;
    } else if (w[0] == "undo") {
      error = session_->Undo().second;
    } else if (w[0] == "save") {
      if (auto saved = session_->Save("merged"); !saved) error = saved.error();
    } else if (w[0] == "resolve") {
      ASSERT_GE(w.size(), 3u);
      NodeDecision d{idOf(w[1]), w[2], w.size() > 3 ? read(dir_ / w[3]) : ""};
      error = session_->Resolve(d).second;
    } else {
      FAIL() << "unknown step";
    }
    std::string expectedError;
    for (const std::string& e : block.expectations) {
      if (e.starts_with("error: ")) expectedError = e.substr(7);
    }
    EXPECT_EQ(error ? error->message : "", expectedError);
    if (!expectedError.empty()) {
      const Snapshot after = snapshot();
      EXPECT_EQ(after.result, before.result);
      EXPECT_EQ(after.conflicts, before.conflicts);
      EXPECT_EQ(after.decisions, before.decisions);
      EXPECT_EQ(after.canUndo, before.canUndo);
    }
    check(block.expectations);
  }

 private:
  struct Snapshot {
    std::string result;
    std::vector<std::string> conflicts;
    std::vector<std::string> decisions;
    bool canUndo = false;
  };

  void loadRows() {
    rows_.clear();
    auto all = session_->Navigation();
    if (!all) return;
    for (const TreeRow& r : *all) rows_[r.basis().ID] = r;
  }

  std::string pathOf(const std::string& id) {
    std::vector<std::string> labels;
    for (std::string at = id; rows_.contains(at); at = rows_.at(at).basis().parentID()) {
      std::string label = rows_.at(at).basis().Name;
      if (size_t dot = label.find(" · "); dot != std::string::npos) label.replace(dot, std::string(" · ").size(), ":");
      labels.push_back(label);
    }
    std::string out;
    for (auto it = labels.rbegin(); it != labels.rend(); ++it) out += (out.empty() ? "" : "/") + *it;
    return out.empty() ? id : out;
  }

  std::string idOf(const std::string& path) {
    loadRows();
    for (const auto& [id, row] : rows_) {
      if (pathOf(id) == path) return id;
    }
    ADD_FAILURE() << "no row " << path;
    return path;
  }

  Snapshot snapshot() {
    Snapshot s;
    loadRows();
    if (auto root = session_->Node("root")) s.result = root->ResultXML;
    auto state = session_->MarshaledState();
    if (!state) return s;
    auto j = base::ParseJSON(*state);
    if (!j) return s;
    s.canUndo = (*j)["CanUndo"].get<bool>();
    if ((*j)["Conflicts"].is_array()) {
      for (const auto& c : (*j)["Conflicts"]) {
        s.conflicts.push_back(pathOf(c["TargetID"].get<std::string>()) + ": " + c["Reason"].get<std::string>());
      }
    }
    for (const auto& [id, row] : rows_) {
      if (!row.HasDecision) continue;
      auto detail = session_->Node(id);
      if (detail && detail->Decision) s.decisions.push_back(pathOf(id) + " = " + detail->Decision->Choice);
    }
    std::sort(s.decisions.begin(), s.decisions.end());
    return s;
  }

  void check(const std::vector<std::string>& expectations) {
    const Snapshot now = snapshot();
    std::vector<std::string> conflicts, decisions;
    bool conflictsListed = false, decisionsListed = false;
    for (const std::string& e : expectations) {
      const size_t colon = e.find(": ");
      ASSERT_NE(colon, std::string::npos) << e;
      const std::string key = e.substr(0, colon), value = e.substr(colon + 2);
      if (key == "result") {
        EXPECT_EQ(now.result, read(dir_ / value)) << e;
      } else if (key == "output") {
        EXPECT_EQ(read(temp_ / "out.xml"), read(dir_ / value)) << e;
      } else if (key == "conflicts" || key == "conflict") {
        conflictsListed = true;
        if (key == "conflict") conflicts.push_back(value);
      } else if (key == "decisions" || key == "decision") {
        decisionsListed = true;
        if (key == "decision") decisions.push_back(value);
      } else if (key == "stored") {
        const std::vector<std::string> w = words(value);
        ASSERT_EQ(w.size(), 2u) << e;
        auto detail = session_->Node(idOf(w[0]));
        ASSERT_TRUE(detail.has_value() && detail->Decision) << e;
        EXPECT_EQ(detail->Decision->XML, read(dir_ / w[1])) << e;
      } else if (key == "undo") {
        EXPECT_EQ(now.canUndo, value == "yes") << e;
      } else if (key != "error") {
        ADD_FAILURE() << "unknown expectation " << e;
      }
    }
    std::sort(decisions.begin(), decisions.end());
    if (conflictsListed) {
      EXPECT_EQ(now.conflicts, conflicts);
    }
    if (decisionsListed) {
      EXPECT_EQ(now.decisions, decisions);
    }
  }

  fs::path dir_;
  testing::TempDir temp_;
  std::unique_ptr<Session> session_;
  std::map<std::string, TreeRow> rows_;
};

std::vector<fs::path> caseFolders() {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(fs::path(TARNEL_SOURCE_DIR) / "tests/interactive/decisions")) {
    if (entry.is_directory()) out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(DecisionCases, EveryFolder) {
  const std::vector<fs::path> folders = caseFolders();
  ASSERT_FALSE(folders.empty());
  for (const fs::path& dir : folders) {
    SCOPED_TRACE(dir.filename().string());
    Replay replay(dir);
    ASSERT_TRUE(replay.ready());
    for (const Block& block : blocksOf(read(dir / "steps"))) {
      replay.run(block);
      if (::testing::Test::HasFatalFailure()) break;
    }
  }
}

}  // namespace
}  // namespace tarnel::interactive
