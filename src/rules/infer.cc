#include "rules/infer.h"

#include <algorithm>
#include <unordered_set>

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

int priority(const xmltree::Attribute& a) {
  static constexpr std::string_view kWords[] = {"uuid", "id", "key", "name"};
  for (int p = 0; p < 4; ++p) {
    if (equalFoldASCIIWord(a.Name.Local, kWords[p])) return p;
  }
  return 4;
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

const Node* sample(const std::vector<SiblingSet>& sets) {
  for (const SiblingSet& set : sets) {
    if (!set.empty()) return set.front();
  }
  return nullptr;
}

constexpr std::string_view kRepeatedKeys = "значения ключа повторяются среди соседних узлов";

// validateAttributeKeys is ValidateKeys for a rule of mode "attribute": the
// attribute values are compared as they stand, and Key is asked only for
// the message of a failure.
Result<void> validateAttributeKeys(const Rule& rule, const std::vector<SiblingSet>& sets) {
  std::vector<std::string_view> values;
  std::unordered_set<std::string_view> seen;  // one field: the value itself
  std::unordered_set<std::string> seenJoined;  // several: sizes and values
  std::string joined;
  for (const SiblingSet& set : sets) {
    seen.clear();
    seenJoined.clear();
    for (const Node* element : set) {
      if (!AttributeKeyValues(rule, *element, values)) return Fail(Key(rule, *element).error());
      bool fresh = true;
      if (values.size() == 1) {
        fresh = seen.insert(values[0]).second;
      } else {
        joined.clear();
        for (std::string_view v : values) {
          joined += std::to_string(v.size());
          joined += ':';
          joined += v;
        }
        fresh = seenJoined.insert(joined).second;
      }
      if (!fresh) return Fail(std::string(kRepeatedKeys));
    }
  }
  return {};
}

}  // namespace

Result<void> ValidateKeys(const Rule& rule, const std::vector<SiblingSet>& sets) {
  if (rule.Mode == "attribute") return validateAttributeKeys(rule, sets);
  std::unordered_set<std::string> seen;
  for (const SiblingSet& set : sets) {
    seen.clear();
    for (const Node* element : set) {
      auto key = Key(rule, *element);
      if (!key) return Fail(key.error());
      if (!seen.insert(std::move(*key)).second) return Fail(std::string(kRepeatedKeys));
    }
  }
  return {};
}

std::optional<Rule> Infer(const std::vector<SiblingSet>& sets) {
  const Node* first = sample(sets);
  if (first == nullptr) return std::nullopt;

  std::vector<const xmltree::Attribute*> attributes;
  for (const xmltree::Attribute& a : first->Attributes) {
    if (!xmltree::IsNamespaceDeclaration(a)) attributes.push_back(&a);
  }
  std::stable_sort(attributes.begin(), attributes.end(),
                   [](const xmltree::Attribute* a, const xmltree::Attribute* b) { return priority(*a) < priority(*b); });
  std::vector<Field> attributeFields;
  for (const xmltree::Attribute* a : attributes) {
    attributeFields.push_back(Field{.Name = std::string(a->Name.Local), .Namespace = std::string(a->Name.URI)});
  }
  std::vector<Field> elementFields;
  for (const xmltree::Part& p : first->Parts) {
    if (p.Kind != PartKind::Element || p.Element->HasChildElements()) continue;
    elementFields.push_back(
        Field{.Name = std::string(p.Element->Name.Local), .Namespace = std::string(p.Element->Name.URI)});
  }

  std::vector<Rule> candidates;
  for (const Field& f : attributeFields) candidates.push_back(candidate("attribute", {f}));
  for (const Field& f : elementFields) candidates.push_back(candidate("element", {f}));
  addPairs(candidates, "attribute", attributeFields);
  addPairs(candidates, "element", elementFields);
  if (!first->HasChildElements()) candidates.push_back(candidate("text", {}));

  for (Rule& c : candidates) {
    if (ValidateKeys(c, sets)) return std::move(c);
  }
  return std::nullopt;
}

}  // namespace tarnel::rules
