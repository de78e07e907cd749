/*
 * Picks the profile for a document root and then the rule in it that governs an element. Effective
 * gets its answer from EffectiveRule, which scans the profile's rules for the element itself and
 * turns to the Parent chain only when nothing there fits, and then settles the order on a copy.
 * Path rules are compared by PathEquals and selector rules by MatchesSelector, both working from
 * the element up towards the root. Pointers returned here point into the caller's database or
 * profile, so they last only as long as its rule and profile lists stay unchanged.
 */
#include "rules/effective.h"

#include <vector>

#include "rules/qname.h"

namespace tarnel::rules {

namespace {

using xmltree::Node;

// The braced name of element equals text, compared without building it.
bool bracedNameIs(std::string_view text, const Node& e) {
  const std::string_view uri = e.Name().URI, local = e.Name().Local;
  // The size test comes first so that the indexing after it stays in range; the 2 counts the
  // braces. For "{urn:a}doc" that is 5 + 3 + 2 = 10, with '}' at index 6.
  return text.size() == uri.size() + local.size() + 2 && text[0] == '{' && text.substr(1, uri.size()) == uri &&
         text[uri.size() + 1] == '}' && text.substr(uri.size() + 2) == local;
}

const Rule* profileDefault(const Profile& p) {
  for (const Rule& r : p.Rules) {
    if (r.Selector == "*") return &r;
  }
  return nullptr;
}

const Rule* ownPathRule(const Profile& p, const Node& e) {
  for (const Rule& r : p.Rules) {
    if (r.Selector.empty() && PathEquals(r.Path, e)) return &r;
  }
  return nullptr;
}

// keptInPlace: a rule inferred for one place that says so is not handed
// down to that place's descendants, which are shaped otherwise (a plugin's
// key is no key of its executions). Rules written by people keep their
// path rules inherited whatever the flag says.
bool keptInPlace(const Rule& r) { return r.NoInherit && r.Origin == "automatic"; }

std::optional<Rule> resolveOrder(const Profile& p, const Rule* rule) {
  if (rule == nullptr) return std::nullopt;
  if (rule->Order != "default") return *rule;
  const Rule* def = profileDefault(p);
  // With no profile default the rule keeps Order "default" and its ConfiguredOrder is left alone.
  if (def == nullptr) return *rule;
  Rule copy = *rule;
  copy.ConfiguredOrder = "default";
  copy.Order = def->Order;
  return copy;
}

}  // namespace

std::string Path(const Node& element) {
  size_t size = 0;
  // The 3 counts '/', '{' and '}': "/{}catalog/{}item" takes 7 + 3 + 4 + 3 = 17.
  for (const Node* e = &element; e != nullptr; e = e->Parent) size += e->Name().URI.size() + e->Name().Local.size() + 3;
  std::string out(size, '\0');
  // Parent links lead from leaf to root, so the string is filled from its end backwards, and end
  // reaches 0 at the root.
  size_t end = size;
  for (const Node* e = &element; e != nullptr; e = e->Parent) {
    const std::string_view uri = e->Name().URI, local = e->Name().Local;
    end -= local.size();
    out.replace(end, local.size(), local);
    out[--end] = '}';
    end -= uri.size();
    out.replace(end, uri.size(), uri);
    out[--end] = '{';
    out[--end] = '/';
  }
  return out;
}

bool PathEquals(std::string_view path, const Node& element) {
  for (const Node* e = &element; e != nullptr; e = e->Parent) {
    const size_t need = e->Name().URI.size() + e->Name().Local.size() + 3;
    if (path.size() < need) return false;
    const std::string_view last = path.substr(path.size() - need);
    if (last[0] != '/' || !bracedNameIs(last.substr(1), *e)) return false;
    path.remove_suffix(need);
  }
  // Text left over after the root means the path is longer than the element's own.
  return path.empty();
}

const Profile* FindProfile(const Database& db, std::string_view uri, std::string_view local) {
  const Profile* wildcard = nullptr;
  for (const Profile& p : db.Profiles) {
    if (p.Root != local) continue;
    if (p.Namespace == uri) return &p;
    // No return here: a later exact match must still win, and a later wildcard replaces this one.
    if (p.Namespace == "*") wildcard = &p;
  }
  return wildcard;
}

Profile* FindProfile(Database& db, std::string_view uri, std::string_view local) {
  return const_cast<Profile*>(FindProfile(static_cast<const Database&>(db), uri, local));
}

bool MatchesSelector(std::string_view selector, const Node& element) {
  if (selector.empty() || selector == "*") return false;
  // Splitting is a single scan; the scratch list keeps it free of
  // allocations when called for every element of a large document.
  thread_local std::vector<std::string_view> parts;
  if (!splitSelector(selector, parts)) return false;
  const Node* e = &element;
  // The last part is held against the element and each earlier one against the next ancestor.
  // Ancestors above the first part are not looked at, so "Items/Item" matches at any depth.
  for (size_t i = parts.size(); i-- > 0; e = e->Parent) {
    if (e == nullptr) return false;
    const std::string_view part = parts[i];
    const bool same = part.starts_with('{') ? bracedNameIs(part, *e) : part == e->LexicalName();
    if (!same) return false;
  }
  return true;
}

int SelectorSpecificity(std::string_view selector) {
  thread_local std::vector<std::string_view> parts;
  if (!splitSelector(selector, parts)) return 0;
  // Length outweighs the brace, which counts on the first part only: "Items/Item" and
  // "Items/{}Item" score 4, "{}Items/Item" 5.
  return 2 * static_cast<int>(parts.size()) + (selector.starts_with('{') ? 1 : 0);
}

const Rule* EffectiveRule(const Profile* profile, const Node& element) {
  if (profile == nullptr) return nullptr;
  if (const Rule* own = ownPathRule(*profile, element)) return own;
  const Rule* best = nullptr;
  int bestScore = 0;
  for (const Rule& r : profile->Rules) {
    if (r.Selector.empty() || !MatchesSelector(r.Selector, element)) continue;
    const int score = SelectorSpecificity(r.Selector);
    // The strict comparison leaves a tie with the earlier rule.
    if (best == nullptr || score > bestScore) {
      best = &r;
      bestScore = score;
    }
  }
  if (best != nullptr) return best;
  // A profile that has a default never reaches the ancestor walk below.
  if (const Rule* def = profileDefault(*profile)) return def;
  for (const Node* a = element.Parent; a != nullptr; a = a->Parent) {
    if (const Rule* path = ownPathRule(*profile, *a); path != nullptr && !keptInPlace(*path)) return path;
    for (const Rule& r : profile->Rules) {
      // Path rules have an empty selector, which matches nothing, so this loop passes over them.
      if (!r.NoInherit && MatchesSelector(r.Selector, *a)) return &r;
    }
  }
  return nullptr;
}

std::optional<Rule> Effective(const Profile* profile, const Node& element) {
  const Rule* rule = EffectiveRule(profile, element);
  if (rule == nullptr) return std::nullopt;
  // The profile default is returned as it is (it cannot carry "default").
  if (rule->Selector == "*") return *rule;
  return resolveOrder(*profile, rule);
}

bool AppliesDirectly(const Rule* rule, const Node& element) {
  if (rule == nullptr) return false;
  return PathEquals(rule->Path, element) || MatchesSelector(rule->Selector, element);
}

}  // namespace tarnel::rules
