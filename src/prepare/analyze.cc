#include "prepare/analyze.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/memory.h"
#include "base/parallel.h"
#include "base/side.h"
#include "rules/combine.h"
#include "rules/effective.h"
#include "rules/infer.h"
#include "rules/json.h"
#include "rules/validate.h"

namespace tarnel::prepare {

namespace {

using xmltree::Node;

constexpr std::string_view kRootMessage = "Корень определен именем и пространством имен";
constexpr std::string_view kSingleMessage = "Единственный элемент этого имени внутри родителя";
constexpr std::string_view kNoRuleMessage = "Не удалось автоматически подобрать однозначное правило";
constexpr std::string_view kByContentMessage = "Сопоставляется по содержимому и порядку";
constexpr std::string_view kImportedPrefix = "Импортированная настройка по имени элемента: ";

// The groups under construction, keyed by element path. A child group is
// found from its parent's group and its name, so paths are built once per
// group, not per element.
class GroupBuilder {
 public:
  std::vector<Group> groups;

  void addRoot(const Node& root, base::Side side) {
    if (groups.empty()) {
      Group g;
      g.Selector = root.Name().String();
      g.Path = "/" + g.Selector;
      g.Name = std::string(root.LexicalName());
      g.Depth = 0;
      g.Counts = {1, 1, 1};
      g.IsRoot = true;
      byPath_.emplace(g.Path, 0);
      groups.push_back(std::move(g));
      members_.emplace_back();
    }
    members_[0].nodes[addSet(0, side, 1)] = &root;
  }

  // finish gives every group its Sets and the list they view.
  void finish() {
    for (size_t gi = 0; gi < groups.size(); gi++) {
      Members& m = members_[gi];
      auto nodes = std::make_shared<const base::HugeVector<const Node*>>(std::move(m.nodes));
      Group& g = groups[gi];
      g.Sets.reserve(m.sets.size());
      for (const auto& [side, begin, size] : m.sets) {
        g.Sets.push_back(Set{side, std::span<const Node* const>(nodes->data() + begin, size)});
      }
      g.Members.push_back(std::move(nodes));
    }
    members_.clear();
  }

  // absorb takes over the finished groups of a builder that visited a
  // later side: groups are matched by path, counts added, sets appended
  // after this builder's, and a group new here keeps the other's first
  // name.
  void absorb(GroupBuilder&& other) {
    for (Group& from : other.groups) {
      auto [it, added] = byPath_.try_emplace(from.Path, groups.size());
      if (added) {
        groups.push_back(std::move(from));
        continue;
      }
      Group& to = groups[it->second];
      if (!to.IsRoot) {  // the root group counts one root per side from the start
        for (base::Side side : base::kSides) to.Counts[base::Index(side)] += from.Counts[base::Index(side)];
      }
      to.Repeated = to.Repeated || from.Repeated;
      to.Sets.insert(to.Sets.end(), from.Sets.begin(), from.Sets.end());
      for (auto& list : from.Members) to.Members.push_back(std::move(list));
    }
  }

  // visit adds the sibling sets of the children of element (which is in
  // group number `group`, its children at `depth`) and of every element
  // below it, parents in document order. A loop, not a recursion: nesting
  // may be as deep as the parser allows.
  void visit(const Node& element, size_t group, int depth, base::Side side) {
    struct Item {
      const Node* node;
      size_t group;
      int depth;
    };
    std::vector<Item> stack{{&element, group, depth}};
    Scratch& sc = scratch_;
    while (!stack.empty()) {
      const Item item = stack.back();
      stack.pop_back();
      splitSiblings(*item.node, sc);
      if (sc.firsts.empty()) continue;
      sc.groups.clear();
      sc.cursor.clear();
      for (size_t set = 0; set < sc.firsts.size(); set++) {
        const size_t gi = childGroup(item.group, *sc.firsts[set], item.depth);
        sc.groups.push_back(gi);
        Group& g = groups[gi];
        g.Counts[base::Index(side)] += static_cast<int>(sc.counts[set]);
        if (sc.counts[set] >= 2) g.Repeated = true;
        sc.cursor.push_back(addSet(gi, side, sc.counts[set]));
      }
      // Fill the sets, and stack the children so that the first comes off
      // first.
      const size_t top = stack.size();
      size_t child = 0;
      for (const xmltree::Part& p : item.node->Parts) {
        if (p.Kind != xmltree::PartKind::Element) continue;
        const size_t set = sc.setOf[child++];
        members_[sc.groups[set]].nodes[sc.cursor[set]++] = p.Element();
        stack.push_back(Item{p.Element(), sc.groups[set], item.depth + 1});
      }
      std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(top), stack.end());
    }
  }

 private:
  // The sets of a group while it is built: elements back to back, and per
  // set its side, first element and size.
  struct Members {
    base::HugeVector<const Node*> nodes;
    base::HugeVector<std::tuple<base::Side, size_t, size_t>> sets;
  };

  // addSet makes room for a set of `size` elements and returns where its
  // first element goes.
  size_t addSet(size_t group, base::Side side, size_t size) {
    Members& m = members_[group];
    const size_t begin = m.nodes.size();
    m.sets.emplace_back(side, begin, size);
    m.nodes.resize(begin + size);
    return begin;
  }

  struct ChildKey {
    size_t parent;
    std::string_view uri, local;
    bool operator==(const ChildKey&) const = default;
  };
  struct ChildKeyHash {
    size_t operator()(const ChildKey& k) const {
      return xmltree::NameHash{}(xmltree::Name{k.uri, k.local}) * 31 + k.parent;
    }
  };

  // childGroup: the group of the children named like first under an element
  // of group `parent`, created when missing.
  size_t childGroup(size_t parent, const Node& first, int depth) {
    // Cousins repeat the same few names: the last answers come first.
    for (const Recent& r : recent_) {
      if (r.parent == parent && r.name == first.Name()) return r.group;
    }
    const size_t group = findChildGroup(parent, first, depth);
    recent_[recentNext_++ % recent_.size()] = Recent{parent, first.Name(), group};
    return group;
  }

  size_t findChildGroup(size_t parent, const Node& first, int depth) {
    const ChildKey key{parent, first.Name().URI, first.Name().Local};
    if (auto it = children_.find(key); it != children_.end()) return it->second;
    std::string path = groups[parent].Path + "/" + first.Name().String();
    auto [it, added] = byPath_.try_emplace(path, groups.size());
    if (added) {
      Group g;
      g.Selector = first.Name().String();
      g.Path = std::move(path);
      g.Name = std::string(first.LexicalName());
      g.Depth = depth;
      groups.push_back(std::move(g));
      members_.emplace_back();
    }
    children_.emplace(key, it->second);
    return it->second;
  }

  // For the element being visited: the first element and the size of each
  // sibling set, the set of each child, the group of each set and the next
  // free place of each set.
  struct Scratch {
    std::vector<const Node*> firsts;
    std::vector<size_t> counts;
    std::vector<size_t> setOf;
    std::vector<size_t> groups;
    std::vector<size_t> cursor;
    std::unordered_map<xmltree::Name, size_t, xmltree::NameHash> index;
  };

  // splitSiblings groups the child elements by expanded name, in the order
  // in which each name first occurs.
  static void splitSiblings(const Node& element, Scratch& sc) {
    sc.firsts.clear();
    sc.counts.clear();
    sc.setOf.clear();
    sc.index.clear();
    for (const xmltree::Part& p : element.Parts) {
      if (p.Kind != xmltree::PartKind::Element) continue;
      const size_t sets = sc.firsts.size();
      size_t found = sets;
      if (sets <= 8) {
        for (size_t i = 0; i < sets; i++) {
          if (sc.firsts[i]->Name() == p.Element()->Name()) {
            found = i;
            break;
          }
        }
        if (found == sets && sets == 8) {
          for (size_t i = 0; i < sets; i++) sc.index.emplace(sc.firsts[i]->Name(), i);
        }
      } else if (auto it = sc.index.find(p.Element()->Name()); it != sc.index.end()) {
        found = it->second;
      }
      if (found == sets) {
        if (sets >= 8) sc.index.emplace(p.Element()->Name(), sets);
        sc.firsts.push_back(p.Element());
        sc.counts.push_back(0);
      }
      sc.counts[found]++;
      sc.setOf.push_back(found);
    }
  }

  Scratch scratch_;
  struct Recent {
    size_t parent = SIZE_MAX;
    xmltree::Name name;
    size_t group = 0;
  };
  std::array<Recent, 4> recent_;
  size_t recentNext_ = 0;
  std::vector<Members> members_;  // per group
  std::unordered_map<std::string, size_t> byPath_;
  std::unordered_map<ChildKey, size_t, ChildKeyHash> children_;
};

bool fieldLess(const rules::Field& a, const rules::Field& b) {
  if (a.Namespace != b.Namespace) return a.Namespace < b.Namespace;
  return a.Name < b.Name;
}

// NameSet gathers distinct names: a list searched directly while it is
// short (the usual case), with a hash set once it grows.
class NameSet {
 public:
  void insert(const xmltree::Name& n) {
    if (hashed_.empty()) {
      for (const xmltree::Name& known : list_) {
        if (known == n) return;
      }
      list_.push_back(n);
      if (list_.size() > 16) hashed_.insert(list_.begin(), list_.end());
    } else if (hashed_.insert(n).second) {
      list_.push_back(n);
    }
  }
  const std::vector<xmltree::Name>& names() const { return list_; }

 private:
  std::vector<xmltree::Name> list_;
  std::unordered_set<xmltree::Name, xmltree::NameHash> hashed_;
};

// attributeAndElementNames fills Attributes and Elements of a group: the
// distinct names, sorted by namespace and then local name.
void attributeAndElementNames(Group& g) {
  NameSet attrs, elems;
  for (const Set& s : g.Sets) {
    for (const Node* n : s.Nodes) {
      for (const xmltree::Attribute& a : n->Attributes) {
        if (!xmltree::IsNamespaceDeclaration(a)) attrs.insert(a.Name());
      }
      for (const xmltree::Part& p : n->Parts) {
        if (p.Kind == xmltree::PartKind::Element && !p.Element()->HasChildElements()) elems.insert(p.Element()->Name());
      }
    }
  }
  for (const xmltree::Name& n : attrs.names()) {
    g.Attributes.push_back(rules::Field{std::string(n.Local), std::string(n.URI)});
  }
  for (const xmltree::Name& n : elems.names()) {
    g.Elements.push_back(rules::Field{std::string(n.Local), std::string(n.URI)});
  }
  std::sort(g.Attributes.begin(), g.Attributes.end(), fieldLess);
  std::sort(g.Elements.begin(), g.Elements.end(), fieldLess);
}

// shownRule replaces lexical fields by their expanded form where the sample
// shows which attribute or child element they name.
rules::Rule shownRule(const rules::Rule& governing, const Node& sample) {
  rules::Rule shown = governing;
  for (rules::Field& f : shown.Fields) {
    if (!f.Lexical) continue;
    std::optional<xmltree::Name> found;
    if (shown.Mode == "attribute") {
      for (const xmltree::Attribute& a : sample.Attributes) {
        if (a.LexicalName() == f.Name) {
          found = a.Name();
          break;
        }
      }
    } else if (shown.Mode == "element") {
      for (const xmltree::Part& p : sample.Parts) {
        if (p.Kind == xmltree::PartKind::Element && p.Element()->LexicalName() == f.Name) {
          found = p.Element()->Name();
          break;
        }
      }
    }
    if (!found) continue;
    f = rules::Field{std::string(found->Local), std::string(found->URI), false, f.TrimSpace};
  }
  return shown;
}

std::vector<rules::SiblingSet> siblingSets(const Group& g) {
  std::vector<rules::SiblingSet> sets;
  sets.reserve(g.Sets.size());
  for (const Set& s : g.Sets) sets.push_back(s.Nodes);
  return sets;
}

bool hasProfileDefault(const rules::Profile* p) {
  if (p == nullptr) return false;
  for (const rules::Rule& r : p->Rules) {
    if (r.Selector == "*") return true;
  }
  return false;
}

// The sibling sets of one braced name, and the version each comes from.
struct Pooled {
  std::vector<rules::SiblingSet> sets;
  std::vector<base::Side> sides;
};

// Pool of sibling sets per braced name, over all groups in sorted order:
// an inferred rule is a selector rule and applies to the name at every depth.
class Pool {
 public:
  explicit Pool(const std::vector<Group>& groups) : groups_(groups) {}

  const Pooled& sets(const std::string& selector) {
    auto [it, added] = cache_.try_emplace(selector);
    if (added) {
      for (const Group& g : groups_) {
        if (g.Selector != selector) continue;
        for (const Set& s : g.Sets) {
          it->second.sets.push_back(s.Nodes);
          it->second.sides.push_back(s.Side);
        }
      }
    }
    return it->second;
  }

 private:
  const std::vector<Group>& groups_;
  std::unordered_map<std::string, Pooled> cache_;
};

// The key check of a group under the rules of the input database, made
// before any rule is learned: it holds while none is.
struct Precheck {
  bool done = false;
  Result<void> valid;
};

// prepareGroups gives every group its attribute and element names and its
// precheck. Groups are independent here, and so are a group's names and
// its keys, which only read its sets: large documents share the two out
// between four threads, largest groups first. A document is mostly one
// or two large groups, which two threads would take one whole group each.
std::vector<Precheck> prepareGroups(std::vector<Group>& groups, const rules::Profile* profile, size_t inputBytes) {
  std::vector<Precheck> out(groups.size());
  auto names = [&](size_t i) { attributeAndElementNames(groups[i]); };
  auto keys = [&](size_t i) {
    const Group& g = groups[i];
    if (g.IsRoot) return;
    if (std::optional<rules::Rule> governing = rules::Effective(profile, *g.Sets.front().Nodes.front())) {
      out[i].valid = rules::ValidateKeys(*governing, siblingSets(g));
      out[i].done = true;
    }
  };
  std::vector<std::tuple<size_t, size_t, bool>> bySize;  // elements, group, whether the keys
  for (size_t i = 0; i < groups.size(); i++) {
    const std::array<int, 3>& c = groups[i].Counts;
    const size_t elements = static_cast<size_t>(c[0]) + static_cast<size_t>(c[1]) + static_cast<size_t>(c[2]);
    bySize.emplace_back(elements, i, true);
    bySize.emplace_back(elements, i, false);
  }
  std::sort(bySize.begin(), bySize.end(), std::greater<>());
  std::atomic<size_t> next{0};
  auto drain = [&] {
    for (size_t k = next++; k < bySize.size(); k = next++) {
      const auto [elements, group, isKeys] = bySize[k];
      isKeys ? keys(group) : names(group);
    }
  };
  // Run one after the other, the later ones find nothing left.
  base::SideBySide(inputBytes, {drain, drain, drain, drain});
  return out;
}

// learn completes an inferred candidate, stores it in the report's working
// database and makes it the group's rule.
void learn(Group& g, rules::Rule candidate, const std::optional<rules::Rule>& governing, bool profileDefault,
           Report& report, const Node& baseRoot, const Inference& inference) {
  candidate.Origin = "automatic";
  // Relaxed, a rule stays with the elements it was inferred from: their
  // descendants have shapes of their own and get rules of their own.
  candidate.NoInherit = inference.PerPlace;
  if (candidate.NoInherit) report.Database.Version = std::max(report.Database.Version, 2);
  candidate.Order = "significant";
  if (governing) candidate.Order = governing->Order;
  if (profileDefault) candidate.Order = "default";
  rules::Put(report.Database, baseRoot.Name().URI, baseRoot.Name().Local, candidate);
  report.Learned.push_back(candidate);
  g.Rule = std::move(candidate);
  g.InheritedFrom.clear();
  g.Status = kReady;
}

void analyzeGroup(Group& g, const Precheck& pre, Report& report, Pool& pool, const Node& baseRoot,
                  const Inference& inference) {
  const Node& sample = *g.Sets.front().Nodes.front();
  const rules::Profile* profile = rules::FindProfile(report.Database, baseRoot.Name().URI, baseRoot.Name().Local);
  const bool profileDefault = hasProfileDefault(profile);
  std::optional<rules::Rule> governing = rules::Effective(profile, sample);
  if (governing) {
    g.Rule = shownRule(*governing, sample);
    if (!governing->Selector.empty()) {
      g.Message = std::string(kImportedPrefix) + governing->Selector;
    } else if (governing->Path != g.Path) {
      g.InheritedFrom = governing->Path;
    }
  }
  const bool bound = governing && rules::AppliesDirectly(&*governing, sample);

  if (g.IsRoot) {
    g.Status = kStructural;
    g.Message = kRootMessage;
    return;
  }
  Result<void> valid = Fail(std::string(kNoRuleMessage));
  if (governing) {
    valid = pre.done && report.Learned.empty() ? pre.valid : rules::ValidateKeys(*governing, siblingSets(g));
    if (valid) {
      g.Status = kReady;
      return;
    }
  }
  if (!g.Repeated && !bound) {
    g.Status = kStructural;
    g.Message = kSingleMessage;
    return;
  }
  if (inference.Enabled && !bound) {
    const Pooled& pooled = pool.sets(g.Selector);
    if (std::optional<rules::Rule> candidate = rules::Infer(pooled.sets, pooled.sides, inference.PerPlace)) {
      candidate->Selector = sample.Name().String();
      learn(g, std::move(*candidate), governing, profileDefault, report, baseRoot, inference);
      return;
    }
  }
  // Elements of one name often differ in shape between parents (items of
  // a list and items of a plural form): a rule for this place alone, also
  // in place of a stored rule that does not fit here.
  if (inference.Enabled && inference.PerPlace) {
    std::vector<base::Side> sides;
    for (const Set& s : g.Sets) sides.push_back(s.Side);
    if (std::optional<rules::Rule> candidate = rules::Infer(siblingSets(g), sides, inference.PerPlace)) {
      candidate->Path = g.Path;
      learn(g, std::move(*candidate), governing, profileDefault, report, baseRoot, inference);
      return;
    }
  }
  if (inference.ByContent.Covers(g.Path)) {
    g.Status = kByContent;
    g.Message = kByContentMessage;
    return;
  }
  g.Status = kMissing;
  g.Message = valid.error().message;
  report.Missing++;
  report.Ready = false;
}

}  // namespace

Result<Report> Analyze(const std::vector<const xmltree::Document*>& docs, const rules::Database& db, bool infer) {
  return Analyze(docs, db, Inference{.Enabled = infer});
}

Result<Report> Analyze(const std::vector<const xmltree::Document*>& docs, const rules::Database& db,
                       const Inference& inference) {
  if (docs.size() != 3) return Fail("нужны base, local и remote");
  for (const xmltree::Document* d : docs) {
    if (d == nullptr || d->Root == nullptr) return Fail("нужны base, local и remote");
  }
  const Node& baseRoot = *docs[0]->Root;
  for (const xmltree::Document* d : docs) {
    if (d->Root->Name() != baseRoot.Name()) return Fail("корневые элементы XML различаются");
  }
  if (Result<void> ok = rules::Validate(db); !ok) return Fail(ok.error());

  Report report;
  report.Database = rules::Clone(db);

  // Each side is grouped on its own, large documents side by side, and the
  // groups are united in side order, as one walk over the three would
  // have made them.
  std::array<GroupBuilder, 3> builders;
  auto visitSide = [&](base::Side side) {
    GroupBuilder& builder = builders[base::Index(side)];
    const Node& root = *docs[base::Index(side)]->Root;
    builder.addRoot(root, side);
    builder.visit(root, 0, 1, side);
    builder.finish();
  };
  size_t text = 0;
  for (const xmltree::Document* d : docs) text += d->Source.size();
  base::SideBySide(text, {[&] { visitSide(base::Side::Base); }, [&] { visitSide(base::Side::Local); },
                          [&] { visitSide(base::Side::Remote); }});
  GroupBuilder& builder = builders[0];
  builder.absorb(std::move(builders[1]));
  builder.absorb(std::move(builders[2]));
  report.Groups = std::move(builder.groups);
  std::stable_sort(report.Groups.begin(), report.Groups.end(), [](const Group& a, const Group& b) {
    if (a.Depth != b.Depth) return a.Depth < b.Depth;
    return a.Path < b.Path;
  });

  const std::vector<Precheck> prechecks = prepareGroups(
      report.Groups, rules::FindProfile(report.Database, baseRoot.Name().URI, baseRoot.Name().Local), text);
  Pool pool(report.Groups);
  for (size_t i = 0; i < report.Groups.size(); i++) {
    analyzeGroup(report.Groups[i], prechecks[i], report, pool, baseRoot, inference);
  }
  return report;
}

base::Json ToJSON(const Group& g) {
  base::Json j = base::Json::object();
  j["Selector"] = g.Selector;
  j["Path"] = g.Path;
  j["Name"] = g.Name;
  j["Depth"] = g.Depth;
  j["Counts"] = base::Json::array({g.Counts[0], g.Counts[1], g.Counts[2]});
  j["Repeated"] = g.Repeated;
  j["IsRoot"] = g.IsRoot;
  j["Status"] = g.Status;
  j["Message"] = g.Message;
  j["Rule"] = g.Rule ? rules::ToJSON(*g.Rule) : base::Json(nullptr);
  j["InheritedFrom"] = g.InheritedFrom;
  base::Json attrs = base::Json::array();
  for (const rules::Field& f : g.Attributes) attrs.push_back(rules::ToJSON(f));
  j["Attributes"] = std::move(attrs);
  base::Json elems = base::Json::array();
  for (const rules::Field& f : g.Elements) elems.push_back(rules::ToJSON(f));
  j["Elements"] = std::move(elems);
  return j;
}

base::Json ToJSON(const Report& r) {
  base::Json j = base::Json::object();
  j["Ready"] = r.Ready;
  j["Missing"] = r.Missing;
  base::Json groups = base::Json::array();
  for (const Group& g : r.Groups) groups.push_back(ToJSON(g));
  j["Groups"] = groups.empty() ? base::Json(nullptr) : std::move(groups);
  if (r.Learned.empty()) {
    j["Learned"] = nullptr;
  } else {
    base::Json learned = base::Json::array();
    for (const rules::Rule& rule : r.Learned) learned.push_back(rules::ToJSON(rule));
    j["Learned"] = std::move(learned);
  }
  return j;
}

}  // namespace tarnel::prepare
