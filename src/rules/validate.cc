/*
 * Checks a rule database and reports the first violation it meets, so the order of the checks
 * decides which message a faulty database gets. Validate settles the version first, because the v2
 * flag derived from it gates many later checks. It then takes the profiles in turn: root, known
 * elements, namespace wildcard and finally the rules through validateRule, which passes attribute
 * and element modes on to validateFields. Roots are compared across the whole database, rule
 * identities only within their profile.
 */
#include "rules/validate.h"

#include <set>
#include <unordered_set>

#include "base/quote.h"
#include "rules/qname.h"

namespace tarnel::rules {

namespace {

std::string braced(std::string_view uri, std::string_view local) {
  std::string out = "{";
  out += uri;
  out += '}';
  out += local;
  return out;
}

// The search covers the whole list, so a rule may rely on a default that stands after it and has
// not been validated yet.
const Rule* profileDefault(const Profile& p) {
  for (const Rule& r : p.Rules) {
    if (r.Selector == "*") return &r;
  }
  return nullptr;
}

Result<void> validateFields(const Rule& r, bool v2) {
  if (r.Fields.empty()) return Fail("rule " + r.Path + " requires fields");
  for (const Field& f : r.Fields) {
    if (f.Name.empty()) return Fail("empty field in " + r.Path);
    // A lexical field excludes a namespace: x:Name combined with urn:x is refused even in version
    // 2.
    if (f.Lexical && (!v2 || !f.Namespace.empty() || !validQName(f.Name))) {
      return Fail("invalid lexical field " + base::Quote(f.Name));
    }
    if (f.TrimSpace && !v2) return Fail("field trim-space requires rules version 2");
  }
  return {};
}

Result<void> validateRule(const Profile& p, const Rule& r, bool v2, const std::string& rootPath,
                          std::unordered_set<std::string>& identities) {
  std::string identity;
  if (!r.Selector.empty()) {
    if (!v2 || !r.Path.empty() || !validSelector(r.Selector)) {
      return Fail("invalid name selector " + base::Quote(r.Selector));
    }
    // Accepted paths start with a slash, so this prefix keeps a selector from colliding with a
    // path in the shared set.
    identity = "selector:" + r.Selector;
  } else {
    // The path must continue with a whole step: under root /{}a, /{}a/{}b passes, while /{}ab
    // shares the prefix but is refused.
    const bool underRoot = r.Path == rootPath || (r.Path.size() > rootPath.size() && r.Path.starts_with(rootPath) &&
                                                  r.Path[rootPath.size()] == '/');
    if (!underRoot) return Fail("invalid or duplicate rule path " + base::Quote(r.Path));
    identity = r.Path;
  }
  if (!identities.insert(identity).second) return Fail("duplicate rule " + base::Quote(identity));
  if ((r.TrimSpace || r.NoInherit) && !v2) return Fail("trim-space requires rules version 2");
  if (r.Order != "significant" && r.Order != "insignificant" && r.Order != "default") {
    return Fail("invalid child order " + base::Quote(r.Order));
  }
  if (r.Order == "default") {
    const Rule* def = profileDefault(p);
    // The profile default must name a concrete order itself, otherwise the lookup would lead back
    // to "default".
    if (!v2 || r.Selector == "*" || def == nullptr || def->Order == "default") {
      return Fail("default order requires a profile default");
    }
  }
  if (r.Mode == "auto") {
    if (!v2 || r.Selector != "*" || !r.Fields.empty()) {
      return Fail("auto mode is only allowed for the profile default");
    }
  } else if (r.Mode == "name" || r.Mode == "text") {
    if (!r.Fields.empty()) return Fail(r.Mode + " rule cannot have fields");
  } else if (r.Mode == "attribute" || r.Mode == "element") {
    return validateFields(r, v2);
  } else {
    return Fail("invalid identification mode " + base::Quote(r.Mode));
  }
  return {};
}

}  // namespace

Result<void> Validate(const Database& db) {
  if (db.Version != 1 && db.Version != 2) {
    return Fail("unsupported rules version " + std::to_string(db.Version));
  }
  const bool v2 = db.Version == 2;
  // The views point into db, which outlives the set. The key includes the namespace, so one root
  // name may occur in two namespaces.
  std::set<std::pair<std::string_view, std::string_view>> roots;
  for (const Profile& p : db.Profiles) {
    if (p.Root.empty() || !roots.emplace(p.Namespace, p.Root).second) {
      return Fail("missing or duplicate profile root " + braced(p.Namespace, p.Root));
    }
    std::set<std::pair<std::string_view, std::string_view>> known;
    for (const KnownElement& k : p.KnownElements) {
      if (!v2 || k.Name.empty() || !known.emplace(k.Namespace, k.Name).second) {
        return Fail("invalid or duplicate known element " + braced(k.Namespace, k.Name));
      }
    }
    if (p.Namespace == "*" && !v2) return Fail("namespace wildcard requires rules version 2");
    std::string rootPath = "/";
    rootPath += braced(p.Namespace, p.Root);
    std::unordered_set<std::string> identities;
    for (const Rule& r : p.Rules) {
      if (auto ok = validateRule(p, r, v2, rootPath, identities); !ok) return ok;
    }
  }
  return {};
}

}  // namespace tarnel::rules
