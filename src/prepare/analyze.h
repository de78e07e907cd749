// The readiness analysis: before three versions of a document are compared,
// check that the rules can tell apart every repeated element. Analyze groups
// all elements of base, local and remote by element path, finds each group's
// governing rule, checks that it gives unique keys among siblings and, when
// allowed, infers a rule where none works. The report says whether the merge
// may run (Ready), which groups still lack a rule ("missing"), which need no
// key ("structural"), which are matched by content instead ("content") and
// which rules were learned.
//
// The report refers to the elements of the analysed documents (Set::Nodes):
// keep the documents alive while the report's sets are used. The input
// database is never changed; learned rules live in the report's own copy.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/side.h"
#include "rules/database.h"
#include "xmltree/document.h"

namespace tarnel::prepare {

// One sibling set of a group: the same-named children of one parent.
struct Set {
  base::Side Side;
  std::span<const xmltree::Node* const> Nodes;  // in the group's Members
};

// All elements that share one element path, over the three documents.
struct Group {
  std::string Selector;         // braced name, {}item
  std::string Path;             // element path, unique among the groups
  std::string Name;             // name as written of the first element met
  int Depth = 0;                // 0 for the root group
  std::array<int, 3> Counts{};  // elements per side: base, local, remote
  bool Repeated = false;        // some parent has two or more of them
  bool IsRoot = false;
  std::string Status;                    // "ready", "missing", "structural" or "content"
  std::string Message;                   // for the user, possibly empty
  std::optional<rules::Rule> Rule;       // governing rule as shown, or the inferred one
  std::string InheritedFrom;             // path of the ancestor's path rule it came from
  std::vector<rules::Field> Attributes;  // attribute names seen (no declarations)
  std::vector<rules::Field> Elements;    // names of leaf children seen
  std::vector<Set> Sets;                 // never sent
  // Keeps alive the lists that Sets view (one per side that has the group),
  // shared by copies of the group: a large document has hundreds of
  // thousands of sets of one element.
  std::vector<std::shared_ptr<const void>> Members;
};

struct Report {
  bool Ready = true;
  int Missing = 0;
  std::vector<Group> Groups;  // by depth, then path
  std::vector<rules::Rule> Learned;
  rules::Database Database;  // working copy with the learned rules; never sent
};

// Analyze runs the analysis over {base, local, remote}. Errors:
// "нужны base, local и remote", "корневые элементы XML различаются", or the
// database's validation message.
Result<Report> Analyze(const std::vector<const xmltree::Document*>& docs, const rules::Database& db, bool infer);

// Which groups that no rule can identify have their siblings matched by
// content and order (status "content") instead of stopping the merge:
// every such group (a relaxed merge), or those at the chosen element paths
// (a user's choice for one comparison). Independent of inference, so that
// an analysis that learns nothing keeps the choice.
struct ContentMatching {
  bool Everywhere = false;
  std::set<std::string, std::less<>> Paths;

  bool Covers(std::string_view path) const { return Everywhere || Paths.contains(path); }
};

// How rules are inferred where none works. PerPlace (off by default): when
// no rule fits a name at every depth, or a stored rule does not fit one
// place, a path rule is inferred for the one place in the tree that needs
// it, from that place's elements alone, and learned rules are not handed
// down to descendants.
struct Inference {
  bool Enabled = false;
  bool PerPlace = false;
  ContentMatching ByContent;
};
Result<Report> Analyze(const std::vector<const xmltree::Document*>& docs, const rules::Database& db,
                       const Inference& inference);

// Statuses and their fixed messages.
inline constexpr std::string_view kStructural = "structural";
inline constexpr std::string_view kReady = "ready";
inline constexpr std::string_view kMissing = "missing";
// No rule tells the group's siblings apart, and the merge matches them by
// their content and order instead (ContentMatching).
inline constexpr std::string_view kByContent = "content";

base::Json ToJSON(const Group& g);
base::Json ToJSON(const Report& r);

}  // namespace tarnel::prepare
