// The working state of one merge and the operations on it (internal to the
// merge package). An engine merges into the local tree in place: whatever
// both sides left alone keeps its local bytes; where both changed the same
// thing differently it records a conflict and keeps the local state there.
//
// Remote elements that the merge takes over are linked into the local tree
// as they are, so local and remote must live until the result has been
// written out, and base as long as the merge and its preview. One engine
// serves one call; it is never shared.
//
// Its operations have a file each: element.cc (one element: name,
// attributes, content), children.cc (a child list), moves.cc (moves between
// parents) and preview.cc (the base preview of a merge with conflicts).
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "base/side.h"
#include "merge/conflict.h"
#include "merge/driver.h"
#include "merge/identity.h"
#include "rules/database.h"
#include "xmltree/document.h"

namespace tarnel::merge {

using xmltree::Node;

// The sibling index of one group: key -> element, and the keys in order.
struct SiblingIndex {
  std::unordered_map<std::string, Node*> byKey;
  std::vector<std::string> keys;
};

// index builds the sibling index of same-named children; rule may be null.
base::Result<SiblingIndex> index(const std::vector<Node*>& elements, const rules::Rule* rule);

// indexKeys is index without the map: it gives each element's key to add,
// which refuses a duplicate by returning false. Errors as for index. known,
// when given, may supply an element's key under rule, computed before; add
// then gets that text with owned null (it lasts as long as known's source),
// and otherwise a text held by *owned, which add may take over.
using KnownKey = std::function<std::optional<std::string_view>(const Node& element)>;
using AddKey = std::function<bool(std::string_view key, std::string* owned, Node* element)>;
base::Result<void> indexKeys(const std::vector<Node*>& elements, const rules::Rule* rule, const AddKey& add,
                             const KnownKey* known = nullptr);

// One value per side, indexed by side.
template <class T>
struct PerSide {
  std::array<T, 3> values;
  T& operator[](base::Side s) { return values[base::Index(s)]; }
  const T& operator[](base::Side s) const { return values[base::Index(s)]; }
};

// The children of one parent on each side grouped by expanded name; each
// group lists, per side, the children's positions.
struct NameGroup {
  xmltree::Name name;
  std::string braced;
  PerSide<std::vector<int>> positions;
};

// groupByName groups the three sides' children; the groups are ordered by
// the bytewise order of their braced names.
std::vector<NameGroup> groupByName(const PerSide<std::vector<Node*>>& children);

// insertMissing: order with every key of incoming it lacked inserted after
// its nearest placed predecessor in incoming (or before its nearest placed
// successor, or at the end).
std::vector<std::string> insertMissing(std::vector<std::string> order, const std::vector<std::string>& incoming);

// sharedAdditionsAgree: every key both lists hold that base lacks has, in
// both lists, the same keys of both lists before it (keys are numbers below
// inBase.size()).
bool sharedAdditionsAgree(const std::vector<int>& ls, const std::vector<int>& rs, const std::vector<bool>& inBase);

// The three-way choice for one piece of content: local's stands (remote
// left it, or both made it the same), remote's is taken (only remote changed
// it), or both changed it differently.
enum class Pick { Local, Remote, Differ };
Pick pick(std::string_view base, std::string_view local, std::string_view remote);

// simple: every non-element part is whitespace-only text, written as such.
bool simple(const Node& element);
// sameExpandedNames: same names of elements and attributes, recursively.
bool sameExpandedNames(const Node& a, const Node& b);
// sameExpandedNamesAs reads bytes as Parse does (failing with its error)
// and tells whether its root and root have the same expanded names, without
// building the tree of bytes.
base::Result<bool> sameExpandedNamesAs(const Node& root, std::string_view bytes);

// MergeStructurally is MergeWithPendingConflicts without its shortcut for
// inputs that need no merging: the engine merges them all the same. For the
// tests of the engine's parts, whose small cases often change one side only.
base::Result<Result> MergeStructurally(std::string_view base, std::string_view local, std::string_view remote,
                                       const rules::Database& db, const std::vector<Conflict>& pending,
                                       const Options& options = {});

// How much of the trees a preview walks (engine::previewBaseConflicts).
enum class PreviewWalk { OnTheWay, Everything };

struct MoveState;
struct Moved;
struct ChildMerge;

class engine {
 public:
  explicit engine(std::shared_ptr<const IdentityScope> scope);
  ~engine();

  Identities ids;
  std::vector<Conflict> conflicts;
  std::vector<rules::Rule> learned;
  // Comments and processing instructions between children travel with the
  // child that follows them instead of making the child list one block;
  // siblings without keys are matched by content, a removed and an added
  // child are a deletion and an addition, additions keep their neighbours,
  // and a move one side alone made is applied where nothing stands against
  // it.
  bool relaxed = false;

  // The element merge of three corresponding elements; changes l.
  void node(Node* b, Node* l, Node* r);
  // The merge of the child lists of three simple corresponding elements.
  void children(Node* b, Node* l, Node* r);
  // Records a conflict on element (of any of the three trees).
  void conflict(const Node& element, std::string_view reason);
  // Reports elements that local or remote moved to another parent. Keeps
  // the keys it computed for the child merge, until forgetMoves.
  void checkMoves(const Node& baseRoot, const Node& localRoot, const Node& remoteRoot);
  // Drops what the move checks kept.
  void forgetMoves();
  // The partial result with every conflicting place as in base, as bytes;
  // empty when even the base document cannot be written. remote is the
  // document whose elements the merge placed into partial. The walks see
  // only what lies on the way to the conflicting places, or, for the
  // tests that compare the two, everything.
  std::string previewBaseConflicts(xmltree::Document& base, xmltree::Document& partial, const xmltree::Document& remote,
                                   PreviewWalk walk = PreviewWalk::OnTheWay);

  // XML text of an element; a view of the source while it is unedited.
  std::string_view xml(const Node& element, std::string& scratch) const;
  // Marks an element (and so its ancestors) as changed.
  void edited(const Node& element);

 private:
  std::unordered_set<const Node*> edited_;
  // Walks the three trees for the move checks, in side order, side by side
  // when they are large.
  void walkForMoves(const Node& baseRoot, const Node& localRoot, const Node& remoteRoot);
  // Reports elements that side moved to another parent, found from the
  // walks.
  void reportMoves(base::Side side, const std::vector<Moved>& moved);
  // Relaxed: the element of another tree with e's chain of node IDs, and
  // whether a move one side made can be left to the child merges.
  const Node* counterpart(const Node& e, const Node& root);
  bool moveApplies(const Node& bn, const Node& sn, base::Side s);
  bool unchangedByRemote(const Node& b, const Node& l, const Node& r) const;
  bool unchangedByLocal(const Node& b, const Node& l) const;
  bool mergesChildLists(const Node& b, const Node& l, const Node& r) const;
  bool mergeOwn(Node* b, Node* l, Node* r);
  std::unique_ptr<ChildMerge> keyChildren(Node* b, Node* l, Node* r);
  // Relaxed: keys for siblings no rule tells apart, from their content;
  // a base child both sides renamed differently.
  void keyByContent(ChildMerge& w, const NameGroup& g);
  const Node* renamedApart(const ChildMerge& w);
  void unmatched(const ChildMerge& w, size_t i);
  void finishChildren(Node* b, Node* l, Node* r, ChildMerge& w);

  // The key of e under rule as the move checks computed it, while they are
  // kept and e is unedited; none when they did not compute that key.
  std::optional<std::string_view> walkedKey(const Node& e, const rules::Rule& rule);

  std::unique_ptr<MoveState> moves_;  // the keys the move checks computed, until forgetMoves
  std::pair<const rules::Rule*, const rules::Rule*> sameRuleAs_{nullptr, nullptr};  // last rules compared
  bool sameRule_ = false;
  bool preserveSpace_ = false;  // xml:space="preserve" holds for the element being merged
};

}  // namespace tarnel::merge
