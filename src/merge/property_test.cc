// Properties over many generated merges: keyed documents with random edits,
// insertions, deletions, reorders, moves and key changes on each side.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>

#include <gtest/gtest.h>

#include "base/files.h"
#include "merge/engine.h"
#include "merge/identity_scope.h"
#include "merge/reads_back_oracle.h"
#include "merge/test_util.h"
#include "prepare/analyze.h"
#include "rules/database.h"
#include "xmltree/parse.h"

namespace tarnel::merge {
namespace {

// A small document model that serialises with stable formatting.
struct M {
  std::string name;
  // An item keeps its id at index 0: contains and the key change in edit rely on that position.
  // Values are stored as escaped markup and written as they are.
  std::vector<std::pair<std::string, std::string>> attrs;
  std::string text;  // leaves only; may hold a comment (mixed content)
  std::vector<M> kids;
  // The parent writes this, not the element itself, so the root's value has no effect.
  std::string lead = "\n  ";  // whitespace before the element
  std::string closeLead = "\n";

  // Elements called name are plain labels and take no children.
  bool container() const { return name != "name"; }
  void write(std::string& out) const {
    out += '<';
    out += name;
    for (const auto& [k, v] : attrs) out += ' ' + k + "=\"" + v + '"';
    // Childless elements without text use the short form, so clearing the text of a leaf also
    // changes how its tag is written.
    if (kids.empty() && text.empty()) {
      out += "/>";
      return;
    }
    out += '>';
    out += text;
    for (const M& k : kids) {
      out += k.lead;
      k.write(out);
    }
    if (!kids.empty()) out += closeLead;
    out += "</" + name + ">";
  }
};

// The prolog and the ending are the same for all three documents, so a difference there cannot
// cause a conflict of its own.
std::string document(const M& root) {
  std::string out = "<?xml version=\"1.0\"?>\n<!-- generated -->\n";
  root.write(out);
  out += "\n";
  return out;
}

class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  M base() {
    M root{"catalog", {}, "", {}, "", "\n"};
    // This gives 1 to 5 items, nested up to two levels below the first. Half of the documents also
    // get a group of 0 to 3 items, which provides a second kind of parent.
    const int n = 1 + pick(5);
    for (int i = 0; i < n; i++) root.kids.push_back(item(2));
    if (pick(2)) {
      M group{"group", {}, "", {}, "\n  ", "\n  "};
      for (int i = pick(4); i > 0; i--) group.kids.push_back(item(1));
      root.kids.push_back(std::move(group));
    }
    return root;
  }

  // edit applies a few random changes; it reports moves and key changes.
  bool edit(M& root, bool& changedKey) {
    bool moved = false;
    for (int e = pick(5); e > 0; e--) {
      std::vector<M*> items, containers;
      collect(root, items, containers);
      switch (pick(10)) {
        case 0:
        case 1:
          if (!items.empty()) setAttr(*any(items), "v", word());
          break;
        case 2:
          if (!items.empty()) {
            M& it = *any(items);
            auto v = std::find_if(it.attrs.begin(), it.attrs.end(), [](auto& a) { return a.first == "v"; });
            if (v != it.attrs.end())
              it.attrs.erase(v);
            else
              setAttr(it, "w", word());
          }
          break;
        case 3:
          if (!items.empty()) {
            M& it = *any(items);
            if (it.kids.empty()) it.text = pick(4) == 0 ? word() + "<!--c-->" : word();
          }
          break;
        case 4: {
          M& c = *any(containers);
          M fresh = pick(3) == 0 ? sharedItem() : item(0);
          if (!contains(root, fresh.attrs[0].second)) c.kids.insert(c.kids.begin() + pick(c.kids.size() + 1), fresh);
          break;
        }
        case 5:
          if (!items.empty()) removeItem(root, any(items));
          break;
        case 6: {
          M& c = *any(containers);
          if (c.kids.size() >= 2) std::swap(c.kids[pick(c.kids.size())], c.kids[pick(c.kids.size())]);
          break;
        }
        case 7:
          if (!items.empty()) moved = moveItem(root, any(items)) || moved;
          break;
        case 8:
          if (!items.empty() && pick(3) == 0) {
            any(items)->attrs[0].second = "k" + std::to_string(next_++);
            changedKey = true;
          }
          break;
        default:
          if (!items.empty()) {
            M& it = *any(items);
            if (it.kids.empty()) it.text.clear();
          }
      }
    }
    return moved;
  }

  // An empty range gives 0 without drawing a number, so callers that index with the result must
  // check for emptiness first.
  int pick(size_t n) { return n == 0 ? 0 : static_cast<int>(rng_() % n); }

 private:
  // The depth is the number of further levels allowed. An item gets either children or text, not
  // both, and a name label may follow the child items.
  M item(int depth) {
    M it{"item", {{"id", std::to_string(next_++)}}, "", {}, lead(), "\n  "};
    if (pick(3) == 0) it.attrs.emplace_back("v", word());
    if (depth > 0 && pick(2)) {
      for (int i = 1 + pick(3); i > 0; i--) it.kids.push_back(item(depth - 1));
      if (pick(2)) it.kids.push_back(M{"name", {}, word(), {}, lead(), ""});
    } else if (pick(2)) {
      it.text = word();
    }
    return it;
  }
  // Items that both sides may add, with the same or another content.
  M sharedItem() {
    // With three IDs and two contents, the sides can add equal items, such as s1 with x twice, or
    // rival ones, such as s1 with x and s1 with y.
    M it{"item", {{"id", "s" + std::to_string(pick(3))}}, pick(2) ? "x" : "y", {}, "\n  ", ""};
    return it;
  }
  std::string lead() { return pick(4) == 0 ? "\n\t" : "\n  "; }
  std::string word() {
    // The short list makes it likely that both sides sometimes pick the same value. The ampersand
    // is already escaped because write copies values unchanged.
    static const char* words[] = {"a", "b", "чай", "x &amp; y", "z"};
    return words[pick(5)];
  }
  // An existing attribute keeps its place and a new one goes to the end, so the id stays first.
  static void setAttr(M& m, const std::string& k, const std::string& v) {
    for (auto& a : m.attrs) {
      if (a.first == k) {
        a.second = v;
        return;
      }
    }
    m.attrs.emplace_back(k, v);
  }
  template <class T>
  T any(std::vector<T>& v) {
    return v[pick(v.size())];
  }
  static void collect(M& m, std::vector<M*>& items, std::vector<M*>& containers) {
    if (m.name == "item") items.push_back(&m);
    // Elements with text are left out, since a child inserted there would create mixed content.
    if (m.container() && m.text.empty()) containers.push_back(&m);
    for (M& k : m.kids) collect(k, items, containers);
  }
  static bool contains(const M& m, const std::string& id) {
    if (m.name == "item" && m.attrs[0].second == id) return true;
    for (const M& k : m.kids) {
      if (contains(k, id)) return true;
    }
    return false;
  }
  // The target is found by address, not by ID. Erasing destroys it, so the pointer must not be
  // used after a successful call.
  static bool removeItem(M& m, const M* target) {
    for (size_t i = 0; i < m.kids.size(); i++) {
      if (&m.kids[i] == target) {
        m.kids.erase(m.kids.begin() + i);
        return true;
      }
      if (removeItem(m.kids[i], target)) return true;
    }
    return false;
  }
  bool moveItem(M& root, M* target) {
    // The copy is taken first because removal destroys the target. Containers are collected only
    // afterwards, with valid pointers and without the moved subtree, so an item cannot land inside
    // itself. The old parent may be drawn again, so a reported move need not change the parent.
    const M copy = *target;
    removeItem(root, target);
    std::vector<M*> items, containers;
    collect(root, items, containers);
    M& to = *any(containers);
    to.kids.insert(to.kids.begin() + pick(to.kids.size() + 1), copy);
    return true;
  }

  std::mt19937 rng_;
  int next_ = 1;
};

// canonical: names, attributes as a set, element-only children in order
// (or sorted when sortKids), other content as written.
std::string canonical(const xmltree::Node& n, bool sortKids) {
  std::string out = n.Name().String();
  std::vector<std::string> attrs;
  for (const xmltree::Attribute& a : n.Attributes) attrs.push_back(a.Name().String() + "=" + std::string(a.Value()));
  std::sort(attrs.begin(), attrs.end());
  for (const std::string& a : attrs) out += " " + a;
  out += "[";
  if (simple(n)) {
    std::vector<std::string> kids;
    for (const xmltree::Node* k : n.Children()) kids.push_back(canonical(*k, sortKids));
    if (sortKids) std::sort(kids.begin(), kids.end());
    for (const std::string& k : kids) out += k;
  } else {
    out += xmltree::PartsXML(n.Parts);
  }
  return out + "]";
}

std::string canonical(const std::string& bytes, bool sortKids) {
  auto doc = xmltree::Parse(bytes);
  EXPECT_TRUE(doc.has_value()) << doc.error().message;
  // Unreadable bytes give an empty string and a recorded failure, and the test goes on to the next
  // check.
  return doc.has_value() ? canonical(*(*doc)->Root, sortKids) : std::string();
}

bool onlyMoves(const std::vector<Conflict>& conflicts) {
  // An empty list counts as only moves; the caller asks only when there are conflicts.
  for (const Conflict& c : conflicts) {
    if (!c.Reason.starts_with(reason::kMovePrefix)) return false;
  }
  return true;
}

// An element deleted and another of its name added under the same parent
// may be an edited key; this is only looked at where both sides touched the
// parent, so it is the one conflict that depends on which side is which.
bool identityChange(const std::vector<Conflict>& conflicts) {
  for (const Conflict& c : conflicts) {
    if (c.Reason.starts_with(reason::kIdentityChange)) return true;
  }
  return false;
}

// The seed's base document and two edits of it, as base, local, remote.
struct Versions {
  std::string base, local, remote;
};
Versions generatedVersions(uint32_t seed) {
  Generator g(seed);
  const M baseModel = g.base();
  M localModel = baseModel, remoteModel = baseModel;
  bool localKey = false, remoteKey = false;
  g.edit(localModel, localKey);
  g.edit(remoteModel, remoteKey);
  return {document(baseModel), document(localModel), document(remoteModel)};
}

// Sanitized builds run about thirty times slower: they get fewer triples.
#if defined(__SANITIZE_ADDRESS__)
constexpr uint32_t kTriples = 300;
#else
constexpr uint32_t kTriples = 3000;
#endif

TEST(MergeProperties, GeneratedTriples) {
  std::vector<rules::Database> dbs;
  dbs.push_back(
      tarnel::testing::OneProfileDatabase("catalog", {tarnel::testing::MakeRule("item", "attribute", {"id"})}));
  dbs.push_back(tarnel::testing::OneProfileDatabase(
      "catalog", {tarnel::testing::MakeRule("item", "attribute", {"id"}, "insignificant"),
                  tarnel::testing::MakeRule("catalog", "name", {}, "insignificant")}));
  dbs.push_back(tarnel::testing::EmptyDatabase());
  int clean = 0, conflicted = 0;
  for (uint32_t seed = 1; seed <= kTriples; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Generator g(seed);
    const M baseModel = g.base();
    M localModel = baseModel, remoteModel = baseModel;
    bool localKey = false, remoteKey = false;
    const bool localMoved = g.edit(localModel, localKey);
    const bool remoteMoved = g.edit(remoteModel, remoteKey);
    const std::string b = document(baseModel), l = document(localModel), r = document(remoteModel);
    const rules::Database& db = dbs[seed % dbs.size()];

    auto run = [&](const std::string& x, const std::string& y, const std::string& z) {
      auto result = MergeStructurally(x, y, z, db, {});
      EXPECT_TRUE(result.has_value()) << result.error().message << "\n" << x << "\n" << y << "\n" << z;
      return result.has_value() ? *result : Result{};
    };

    // Nothing changed on remote: local stands, unless local moved elements.
    const Result localOnly = run(b, l, b);
    if (!localMoved && !localKey) {
      EXPECT_TRUE(localOnly.Conflicts.empty()) << testing::ConflictLines(localOnly.Conflicts) << b << l;
      EXPECT_EQ(localOnly.Data, l);
    } else if (!localOnly.Conflicts.empty()) {
      EXPECT_TRUE(onlyMoves(localOnly.Conflicts)) << testing::ConflictLines(localOnly.Conflicts);
    } else {
      EXPECT_EQ(localOnly.Data, l);
    }

    const Result same = run(l, l, l);
    EXPECT_TRUE(same.Conflicts.empty());
    EXPECT_EQ(same.Data, l);

    // Nothing changed on local: the result is remote's tree (in local's
    // order where order does not matter).
    const Result remoteOnly = run(b, b, r);
    const bool ordered = seed % dbs.size() != 1;
    if (!remoteMoved && !remoteKey && !identityChange(remoteOnly.Conflicts)) {
      EXPECT_TRUE(remoteOnly.Conflicts.empty()) << testing::ConflictLines(remoteOnly.Conflicts) << b << r;
      if (remoteOnly.Conflicts.empty()) {
        EXPECT_EQ(canonical(remoteOnly.Data, !ordered), canonical(r, !ordered)) << b << r;
      }
    }

    // Both sides: a clean result parses; swapping the sides changes neither
    // whether the merge is clean nor, apart from sibling order, its tree.
    const Result both = run(b, l, r);
    const Result swapped = run(b, r, l);
    if (!identityChange(both.Conflicts) && !identityChange(swapped.Conflicts)) {
      EXPECT_EQ(both.Conflicts.empty(), swapped.Conflicts.empty())
          << testing::ConflictLines(both.Conflicts) << "--\n"
          << testing::ConflictLines(swapped.Conflicts) << b << l << r;
    }
    if (both.Conflicts.empty()) {
      clean++;
      EXPECT_FALSE(both.Data.empty());
      if (swapped.Conflicts.empty()) {
        EXPECT_EQ(canonical(both.Data, true), canonical(swapped.Data, true)) << b << l << r;
      }
    } else {
      conflicted++;
      EXPECT_TRUE(both.Data.empty());
      if (!both.NeedsRules) {
        EXPECT_TRUE(xmltree::Parse(both.PreviewData).has_value());
      }
    }
  }
  // The generator must exercise both outcomes.
  EXPECT_GT(clean, static_cast<int>(kTriples / 5));
  EXPECT_GT(conflicted, static_cast<int>(kTriples / 5));
}

// previewWalking runs the merge up to its preview, which walks as told;
// empty when the merge ends without conflicts or without rules.
std::string previewWalking(const std::string& b, const std::string& l, const std::string& r, const rules::Database& db,
                           bool relaxed, PreviewWalk walk) {
  auto bd = xmltree::Parse(b), ld = xmltree::Parse(l), rd = xmltree::Parse(r);
  EXPECT_TRUE(bd && ld && rd);
  if (!bd || !ld || !rd) return "";
  auto report = prepare::Analyze({bd->get(), ld->get(), rd->get()}, db, InferenceOf(Options{.Relaxed = relaxed}));
  if (!report || !report->Ready) return "";
  if ((*ld)->Root->Name() != (*bd)->Root->Name() || (*rd)->Root->Name() != (*bd)->Root->Name()) return "";
  engine e(std::make_shared<const IdentityScope>(IdentityScopeOf(*report, *(*ld)->Root)));
  e.relaxed = relaxed;
  e.checkMoves(*(*bd)->Root, *(*ld)->Root, *(*rd)->Root);
  e.node((*bd)->Root, (*ld)->Root, (*rd)->Root);
  e.forgetMoves();
  if (e.conflicts.empty()) return "";
  return e.previewBaseConflicts(**bd, **ld, **rd, walk);
}

// The preview walks only the way to the conflicting places, and what lies
// below moves: its bytes are those of the preview that walks the whole
// trees, on generated versions and on every merge case.
TEST(MergeProperties, PreviewWalksOnlyTheWayToConflicts) {
  const rules::Database dbs[] = {
      tarnel::testing::OneProfileDatabase("catalog", {tarnel::testing::MakeRule("item", "attribute", {"id"})}),
      tarnel::testing::EmptyDatabase()};
  int previews = 0;
  auto expectSame = [&](const std::string& b, const std::string& l, const std::string& r, const rules::Database& db) {
    for (bool relaxed : {false, true}) {
      const std::string whole = previewWalking(b, l, r, db, relaxed, PreviewWalk::Everything);
      EXPECT_EQ(previewWalking(b, l, r, db, relaxed, PreviewWalk::OnTheWay), whole) << b << l << r;
      previews += whole.empty() ? 0 : 1;
    }
  };
  for (uint32_t seed = 1; seed <= kTriples / 3; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Versions v = generatedVersions(seed);
    expectSame(v.base, v.local, v.remote, dbs[seed % 2]);
  }
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(TARNEL_SOURCE_DIR) / "tests/merge/cases")) {
    if (!entry.is_directory()) continue;
    SCOPED_TRACE(entry.path().filename().string());
    auto read = [&](const char* name) { return base::ReadFile((entry.path() / name).string()).value_or(""); };
    auto db = rules::LoadBytes(read("rules.xml"));
    ASSERT_TRUE(db.has_value());
    expectSame(read("base.xml"), read("local.xml"), read("remote.xml"), *db);
  }
  EXPECT_GT(previews, static_cast<int>(kTriples / 10));
}

// The generated versions, elements of one placed into the other, and of
// base besides, as in a preview: the result check takes the tree's word
// only where the text reads back.
TEST(MergeProperties, ReadsBackOnGeneratedVersions) {
  for (uint32_t seed = 1; seed <= kTriples / 10; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Versions v = generatedVersions(seed);
    EXPECT_GT(testing::ExpectReadsBackOnlyWhenTrue(v.local, v.remote, 6), 0);
    EXPECT_GT(testing::ExpectReadsBackOnlyWhenTrue(v.local, v.remote, 6, v.base), 0);
  }
}

}  // namespace
}  // namespace tarnel::merge
