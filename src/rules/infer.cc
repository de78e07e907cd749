#include "rules/infer.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <unordered_set>

#include "base/text.h"
#include "base/utf8.h"
#include "rules/key.h"

namespace tarnel::rules {

namespace {

using xmltree::Node;
using xmltree::PartKind;

// Pairs are only tried for short lists: their number grows with the square.
constexpr size_t kMaxPairFields = 12;

// Folds one character for a caseless comparison with the ASCII words below.
// The Kelvin sign is an upper-case K, so it counts as "k".
int foldRune(int r) {
  if (r >= 'A' && r <= 'Z') return r - 'A' + 'a';
  if (r == 0x212A) return 'k';
  return r;
}

bool equalFoldASCIIWord(std::string_view name, std::string_view word) {
  size_t i = 0;
  for (const char w : word) {
    if (i >= name.size()) return false;
    size_t n;
    const int r = base::DecodeRune(name, i, &n);
    if (foldRune(r) != w) return false;
    i += n;
  }
  return i == name.size();
}

// Attribute names that say they identify their element come first; any
// other name, like the text of a leaf, is a value that may change.
constexpr int kValuePriority = 4;

int priority(std::string_view local) {
  static constexpr std::string_view kWords[] = {"uuid", "id", "key", "name"};
  for (int p = 0; p < kValuePriority; ++p) {
    if (equalFoldASCIIWord(local, kWords[p])) return p;
  }
  return kValuePriority;
}

Rule candidate(std::string_view mode, std::vector<Field> fields) {
  Rule r;
  r.Mode = mode;
  r.Fields = std::move(fields);
  return r;
}

void addPairs(std::vector<Rule>& out, std::string_view mode, const std::vector<Field>& fields) {
  if (fields.size() > kMaxPairFields) return;
  for (size_t i = 0; i < fields.size(); ++i) {
    for (size_t j = i + 1; j < fields.size(); ++j) out.push_back(candidate(mode, {fields[i], fields[j]}));
  }
}

void addTriples(std::vector<Rule>& out, const std::vector<Field>& fields) {
  if (fields.size() > kMaxPairFields) return;
  for (size_t i = 0; i < fields.size(); ++i) {
    for (size_t j = i + 1; j < fields.size(); ++j) {
      for (size_t k = j + 1; k < fields.size(); ++k)
        out.push_back(candidate("attribute", {fields[i], fields[j], fields[k]}));
    }
  }
}

// addAttributeWithElement: each attribute without namespace with each leaf
// element, as fields of mode "element" (the attribute as "@" and its name).
void addAttributeWithElement(std::vector<Rule>& out, const std::vector<Field>& attributes,
                             const std::vector<Field>& elements) {
  if (attributes.size() * elements.size() > kMaxPairFields * kMaxPairFields) return;
  for (const Field& a : attributes) {
    if (!a.Namespace.empty()) continue;
    for (const Field& e : elements) {
      if (!e.Namespace.empty()) continue;
      out.push_back(candidate("element", {Field{.Name = "@" + a.Name}, e}));
    }
  }
}

const Node* sample(const std::vector<SiblingSet>& sets) {
  for (const SiblingSet& set : sets) {
    if (!set.empty()) return set.front();
  }
  return nullptr;
}

constexpr std::string_view kRepeatedKeys = "значения ключа повторяются среди соседних узлов";

// Repeats tells whether a value came before among the values of one
// sibling set: an open table of views, sized for each set and kept across
// the sets of a group, so that no value allocates a node and no set clears
// more than about four times its own size.
class Repeats {
 public:
  void start(size_t n) {
    size_t capacity = 16;
    while (capacity < 2 * n) capacity <<= 1;
    slots_.assign(capacity, kEmpty);
    values_.clear();
  }
  // seen adds v, and tells whether it was there already.
  bool seen(std::string_view v) {
    const size_t mask = slots_.size() - 1;
    for (size_t i = std::hash<std::string_view>{}(v)&mask;; i = (i + 1) & mask) {
      if (slots_[i] == kEmpty) {
        slots_[i] = values_.size();
        values_.push_back(v);
        return false;
      }
      if (values_[slots_[i]] == v) return true;
    }
  }

 private:
  static constexpr size_t kEmpty = SIZE_MAX;
  std::vector<size_t> slots_;
  std::vector<std::string_view> values_;
};

// validateAttributeKeys is ValidateKeys for a rule of mode "attribute": the
// attribute values are compared as they stand, and Key is asked only for
// the message of a failure. A key of several attributes is compared as the
// sizes and values joined.
Result<void> validateAttributeKeys(const Rule& rule, const std::vector<SiblingSet>& sets) {
  std::vector<std::string_view> values;
  Repeats repeats;
  std::vector<std::string> joined;  // the views of several fields point here
  for (const SiblingSet& set : sets) {
    repeats.start(set.size());
    joined.clear();
    joined.reserve(set.size());
    for (const Node* element : set) {
      if (!AttributeKeyValues(rule, *element, values)) return Fail(Key(rule, *element).error());
      std::string_view value;
      if (values.size() == 1) {
        value = values.front();
      } else {
        std::string& j = joined.emplace_back();
        for (std::string_view v : values) j.append(std::to_string(v.size())).append(1, ':').append(v);
        value = j;
      }
      if (repeats.seen(value)) return Fail(std::string(kRepeatedKeys));
    }
  }
  return {};
}

// namesIdentity: the candidate keys by an attribute whose name says that it
// identifies the element. Such a key is taken at its word; a value-like one
// must show that the versions agree on it.
bool namesIdentity(const Rule& c) {
  if (c.Mode != "attribute") return false;
  return std::ranges::any_of(c.Fields, [](const Field& f) { return priority(f.Name) < kValuePriority; });
}

bool isKeyField(const Rule& c, const xmltree::Name& name) {
  return std::ranges::any_of(c.Fields, [&](const Field& f) { return f.Name == name.Local && f.Namespace == name.URI; });
}

// restOf is what an element holds besides the candidate's key: its other
// attributes and its content without the key's parts. Layout and comments
// are left out: only data counts.
std::string restOf(const Rule& c, const Node& e) {
  std::string out;
  for (const xmltree::Attribute& a : e.Attributes) {
    if (c.Mode == "attribute" && isKeyField(c, a.Name())) continue;
    out.append(a.Name().URI).append(1, '\0').append(a.Name().Local).append(1, '\0').append(a.Value()).append(1, '\0');
  }
  if (c.Mode == "text") return out;  // the content is the key
  for (const xmltree::Part& p : e.Parts) {
    if (p.Kind == PartKind::Element && !(c.Mode == "element" && isKeyField(c, p.Element()->Name()))) {
      out += '\1';
      p.Element()->WriteXML(out);
    } else if ((p.Kind == PartKind::Text || p.Kind == PartKind::CData) && !base::TrimSpace(p.Text()).empty()) {
      out += '\2';
      out.append(p.Text());
    }
  }
  return out;
}

// An element as a candidate sees it: hashes of its key and of the rest.
struct Seen {
  size_t key = 0;
  size_t rest = 0;
  size_t both() const { return key ^ (rest + 0x9e3779b97f4a7c15 + (key << 6) + (key >> 2)); }
};

Seen see(const Rule& c, const Node& e) {
  const std::hash<std::string> hash;
  return Seen{hash(Key(c, e).value_or(std::string())), hash(restOf(c, e))};
}

// keysMove: some element of local or remote has a key that base gives to an
// element with other content, while its own content is that of another base
// element. The key went from one element to another (a renumbered
// sequence, a price passed on): merged by it, one side's edit would land on
// the wrong element. sides tells the version of each set.
bool keysMove(const Rule& c, const std::vector<SiblingSet>& sets, const std::vector<base::Side>& sides) {
  std::unordered_set<size_t> keys, rests, both;
  for (size_t i = 0; i < sets.size(); ++i) {
    if (sides[i] != base::Side::Base) continue;
    for (const Node* e : sets[i]) {
      const Seen s = see(c, *e);
      keys.insert(s.key);
      rests.insert(s.rest);
      both.insert(s.both());
    }
  }
  for (size_t i = 0; i < sets.size(); ++i) {
    if (sides[i] == base::Side::Base) continue;
    for (const Node* e : sets[i]) {
      const Seen s = see(c, *e);
      if (!both.contains(s.both()) && keys.contains(s.key) && rests.contains(s.rest)) return true;
    }
  }
  return false;
}

// buildsOnMoved: a pair (or more) with a field whose values moved between
// elements on its own; the others would only add values that may change.
bool buildsOnMoved(const Rule& c, const std::vector<Rule>& moved) {
  if (c.Fields.size() < 2) return false;
  return std::ranges::any_of(moved, [&](const Rule& m) {
    return m.Mode == c.Mode && std::ranges::any_of(c.Fields, [&](const Field& f) {
             return f.Name == m.Fields[0].Name && f.Namespace == m.Fields[0].Namespace;
           });
  });
}

}  // namespace

Result<void> ValidateKeys(const Rule& rule, const std::vector<SiblingSet>& sets) {
  if (rule.Mode == "attribute") return validateAttributeKeys(rule, sets);
  Repeats repeats;
  std::vector<std::string> keys;  // the table's views point here
  for (const SiblingSet& set : sets) {
    repeats.start(set.size());
    keys.clear();
    keys.reserve(set.size());
    for (const Node* element : set) {
      auto key = Key(rule, *element);
      if (!key) return Fail(key.error());
      if (repeats.seen(keys.emplace_back(std::move(*key)))) return Fail(std::string(kRepeatedKeys));
    }
  }
  return {};
}

std::optional<Rule> Infer(const std::vector<SiblingSet>& sets, const std::vector<base::Side>& sides, bool composite) {
  const Node* first = sample(sets);
  if (first == nullptr) return std::nullopt;

  std::vector<const xmltree::Attribute*> attributes;
  for (const xmltree::Attribute& a : first->Attributes) {
    if (!xmltree::IsNamespaceDeclaration(a)) attributes.push_back(&a);
  }
  std::stable_sort(attributes.begin(), attributes.end(), [](const xmltree::Attribute* a, const xmltree::Attribute* b) {
    return priority(a->Name().Local) < priority(b->Name().Local);
  });
  std::vector<Field> attributeFields;
  for (const xmltree::Attribute* a : attributes) {
    attributeFields.push_back(Field{.Name = std::string(a->Name().Local), .Namespace = std::string(a->Name().URI)});
  }
  std::vector<Field> elementFields;
  for (const xmltree::Part& p : first->Parts) {
    if (p.Kind != PartKind::Element || p.Element()->HasChildElements()) continue;
    elementFields.push_back(
        Field{.Name = std::string(p.Element()->Name().Local), .Namespace = std::string(p.Element()->Name().URI)});
  }

  std::vector<Rule> candidates;
  for (const Field& f : attributeFields) candidates.push_back(candidate("attribute", {f}));
  for (const Field& f : elementFields) candidates.push_back(candidate("element", {f}));
  addPairs(candidates, "attribute", attributeFields);
  addPairs(candidates, "element", elementFields);
  if (composite) {
    addAttributeWithElement(candidates, attributeFields, elementFields);
    addTriples(candidates, attributeFields);
  }
  if (!first->HasChildElements()) candidates.push_back(candidate("text", {}));

  // One candidate has no rival to prefer; with several, a value-like one
  // is kept only when the versions agree on it, and when none of them
  // does, the group needs a rule rather than a guess.
  const bool compare = candidates.size() > 1 && sides.size() == sets.size() &&
                       std::ranges::any_of(sides, [](base::Side s) { return s != base::Side::Base; });
  std::vector<Rule> moved;
  for (Rule& c : candidates) {
    if (buildsOnMoved(c, moved) || !ValidateKeys(c, sets)) continue;
    if (!compare || namesIdentity(c) || !keysMove(c, sets, sides)) return std::move(c);
    if (c.Fields.size() == 1) moved.push_back(std::move(c));
  }
  return std::nullopt;
}

}  // namespace tarnel::rules
