// The interactive session: the one object behind the desktop application.
// It holds the three inputs, the rules, the readiness report, the current
// merge result, the review tree and the user's decisions; parsed trees of
// the inputs and of the result only while an operation needs them
// (trees.cc). The HTTP server calls one operation per request; the window
// host creates it and closes it.
//
// Its operations live in files named after them: session.cc (New, state,
// Close), refresh.cc (Reload), reread.cc (Reread, ChangedOnDisk),
// compare.cc and review_tree.cc (Compare, Tree, Navigation), resolve.cc,
// compose.cc and scaffold.cc (Resolve, Undo, Redo), node_detail.cc (Node),
// save.cc (Save), samples.cc and rule_editing.cc (rule editing), trees.cc
// (the parsed trees).
//
// Contract:
//   - Every operation except New and Close holds mu for its whole run, so
//     operations never overlap. SaveDatabase takes commit right after mu and
//     holds both; Save takes commit only for the write. Lock order: mu, then
//     commit.
//   - Close takes commit alone: it ends a session while an analysis or a
//     recomputation holds mu (that operation still finishes, but a Save that
//     has not reached its write answers "операция отменена"), and it waits
//     for a write in progress.
//   - Every failure leaves the session as it was: fields are assigned only
//     after the last fallible step.
//   - A standalone rules editor (Options::StandaloneRules) reads no
//     documents; its phase is always "catalog".
//   - Messages for the user are in Russian and exact; errors of the parser,
//     the file system and the rules store pass through unchanged.
#pragma once

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/side.h"
#include "interactive/decision.h"
#include "interactive/options.h"
#include "interactive/review.h"
#include "merge/conflict.h"
#include "merge/driver.h"
#include "merge/identity_scope.h"
#include "prepare/analyze.h"
#include "prepare/preview.h"
#include "rules/database.h"
#include "xmltree/document.h"

namespace tarnel::interactive {

struct RebuildPlan;
struct Rewrite;

// What the page is sent after every operation.
struct State {
  std::optional<rules::Database> Database;  // standalone editor only
  interactive::Options Options;
  std::string Root;                               // braced name of base's root
  std::shared_ptr<const prepare::Report> Report;  // null in the standalone editor; shared, never changed
  std::string Revision;
  std::string Phase;
  std::vector<merge::Conflict> Conflicts;  // null in JSON when empty
  bool CanSave = false;
  bool CanUndo = false;
  bool Saved = false;
  int Changes = 0;
  int Decisions = 0;
  bool AsText = false;   // the comparison merges the document by lines (CompareAsText)
  bool CanRedo = false;  // an undone decision can be taken back (Redo)
};

// Keys in field order; "<", ">" and "&" escaped when marshaled.
base::Json ToJSON(const State& s);

// One example element of a group, shown beside the rule being edited.
struct Sample {
  base::Side Side = base::Side::Base;
  int Group = 0;  // sibling set, from 1
  int Index = 0;  // position in the set, from 1
  std::map<std::string, std::string> Attributes;
  std::map<std::string, std::string> Elements;
  std::string Text;
};

base::Json ToJSON(const Sample& s);

// Phases.
inline constexpr std::string_view kPhaseRules = "rules";
inline constexpr std::string_view kPhaseCatalog = "catalog";
inline constexpr std::string_view kPhaseCompared = "compared";

class Session {
 public:
  static Result<std::unique_ptr<Session>> New(const interactive::Options& options);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  // Immutable after New; read without a lock by the server and the window.
  const interactive::Options Options;

  // Lifecycle.
  Result<State> Reload();
  // Reread reads base, local and remote from disk again and prepares them
  // as a new session would, rules included; a comparison that was open is
  // made again, in the same way (structural or by lines). Decisions on
  // nodes whose three elements are still the same, deeply, are kept and
  // written into the new comparison; the others, and the undo history, are
  // dropped. A file that no longer reads or parses fails it
  // ("не удалось перечитать файлы; осталась прежняя версия: %w"), and any
  // failure leaves the session on the copy it had.
  Result<State> Reread();
  // ChangedOnDisk: the first of base, local and remote whose bytes on disk
  // are no longer those the session read (one that cannot be read counts),
  // or empty; always empty in the standalone editor and once closed. Lets
  // the page ask before the save does.
  std::string ChangedOnDisk();
  // Save writes the chosen result. The three inputs are read again first:
  // one that changed on disk since the session read it refuses the save
  // ("%s изменился на диске после открытия"), unless keepChanged says to
  // save what was built from the copy read at the start.
  Result<void> Save(std::string_view choice, bool keepChanged = false);
  // SaveAs is Save to another file ("Сохранить как…"), which must not be
  // base, remote or a rules file; an existing file is replaced only when
  // replace is set ("файл уже существует: %s"). Naming the output is Save.
  Result<void> SaveAs(const std::string& path, std::string_view choice, bool keepChanged, bool replace);
  int Close();
  Result<std::string> MarshaledState();

  // Review tree.
  Result<std::vector<TreeRow>> Tree(std::string_view parentID);
  Result<std::vector<TreeRow>> Navigation();
  Result<NodeDetail> Node(std::string_view id);

  // Comparison and decisions. The State is returned together with an error
  // too; the server sends only the error then.
  std::pair<State, std::optional<base::Error>> Compare();
  // CompareAsText is Compare for a document whose rules cannot tell some
  // repeated elements apart: where the structural merge cannot run, the
  // document is merged by lines, and lines both sides changed differently
  // are one conflict on the root, resolved in its text. Until the rules
  // are prepared again, every recomputation merges that way.
  std::pair<State, std::optional<base::Error>> CompareAsText();
  std::pair<State, std::optional<base::Error>> Resolve(const NodeDecision& decision);
  std::pair<State, std::optional<base::Error>> Undo();
  // Redo takes back the newest undo, until the next decision; with nothing
  // undone it returns the state unchanged.
  std::pair<State, std::optional<base::Error>> Redo();

  // Rule editing.
  Result<std::vector<Sample>> Samples(std::string_view groupPath);
  Result<prepare::Preview> Preview(const rules::Rule& candidate);
  std::pair<State, std::optional<base::Error>> SaveRule(std::string_view expectedRevision,
                                                        const rules::Rule& candidate);
  std::pair<State, std::optional<base::Error>> SaveDatabase(const std::optional<rules::Database>& database,
                                                            std::string_view expectedRevision);

 private:
  explicit Session(const interactive::Options& options);

  // Everything below that is not atomic or set once is guarded by mu.
  Result<void> refresh(bool infer);
  // readInputs reads and parses the three documents into an empty session.
  Result<void> readInputs();
  std::shared_ptr<const DecisionMap> decisionsStillApplying(const Session& fresh) const;
  void adopt(Session& fresh);
  std::string changedInput() const;
  State state() const;
  bool documentSession() const { return !Options.StandaloneRules(); }

  void buildReview();

  // The parsed trees (trees.cc). loadInputTrees points the review nodes at
  // their elements and rebinds the report's sets; loadResultTree points
  // them at the result's. dropTrees drops both.
  Result<void> loadInputTrees();
  Result<void> loadResultTree();
  void dropTrees();
  void recordReportElements();
  // sideText: the standalone text of a node's element of side; empty where
  // the side lacks it.
  Result<std::string> sideText(const ReviewNode& node, base::Side side);
  std::string_view resultText() const { return result.empty() ? preview : result; }
  xmltree::Name rootName() const { return xmltree::Name{rootURI, rootLocal}; }

  std::pair<State, std::optional<base::Error>> compare(bool byLines);
  Result<void> saveTo(const std::string& target, bool snapshot, std::string_view choice, bool keepChanged);
  std::pair<State, std::optional<base::Error>> recompare();
  using DecisionHistory = std::vector<std::shared_ptr<const DecisionMap>>;
  std::pair<State, std::optional<base::Error>> travel(DecisionHistory& from, DecisionHistory& to);
  merge::Options mergeOptions() const;
  Result<std::array<Rewrite, 3>> rewrittenInputs(RebuildPlan& plan);
  Result<std::string> firstResultText() const;
  Result<std::string> composeNode(const std::string& scope, const std::string& target, const std::string& replacement,
                                  base::Side side);
  Result<std::string> restorePath(const std::string& scope, const std::string& target, const std::string& replacement,
                                  base::Side side);
  std::vector<const xmltree::Node*> identityPathNodes(const xmltree::Node& element) const;

  struct RuleScope {
    prepare::Group group;  // the group to check the rule on
    rules::Rule rule;      // the rule to store
  };
  Result<RuleScope> ruleScope(const prepare::Group& group, const rules::Rule& candidate) const;
  const prepare::Group* findGroup(std::string_view path) const;

  std::mutex mu;      // the session lock
  std::mutex commit;  // the write lock: Save's write, SaveDatabase, Close

  // Set in New; Reread takes them again only where the output is the local
  // file, whose new bytes it has just read.
  std::string outputBefore;
  bool outputExisted = false;

  // Read and set without a lock.
  std::atomic<bool> closed{false};

  // Guarded by mu (saved: written under mu and commit).
  std::array<std::string, 3> input;  // raw bytes of base, local, remote
  std::array<xmltree::Format, 3> formats;
  std::array<std::string_view, 3> texts;  // a UTF-8 input's text (a view of input); empty for others
  std::string rootURI, rootLocal;         // of base's root element
  rules::Database db;
  std::shared_ptr<const prepare::Report> report;  // replaced whole, so states share it
  std::vector<uint32_t> reportElements;           // the numbers of the report's set elements, in order
  std::string revision;
  std::string phase{kPhaseRules};
  std::vector<merge::Conflict> conflicts;
  std::vector<merge::Conflict> moveConflicts;
  std::string result;
  std::string preview;      // what the result's tree is parsed from, where result is empty
  bool resultUTF8 = false;  // the result's places are offsets of resultText()
  bool saved = false;
  bool asText = false;                                // set by CompareAsText, cleared by refresh
  std::optional<ReviewNodes> nodes;                   // absent until the first Compare
  std::vector<ReviewNode*> nodeOrder;                 // pre-order
  std::shared_ptr<const merge::IdentityScope> scope;  // made with the review tree
  std::shared_ptr<const DecisionMap> decisions;       // never changed in place
  DecisionHistory undo;                               // newest last, at most kUndoLimit
  DecisionHistory redo;                               // what Undo replaced, newest last, at most kUndoLimit

  // Loaded on demand, viewing input and resultText(): empty or null while
  // dropped.
  std::vector<std::unique_ptr<xmltree::Document>> docs;
  std::unique_ptr<xmltree::Document> centerDoc;
};

// revision: the fingerprint of the rule files named by paths (empty ones
// skipped): lowercase hex SHA-256 over "path:exists:length:" and the bytes of
// each file in turn.
Result<std::string> Revision(const std::vector<std::string>& paths);

}  // namespace tarnel::interactive
