/*
 * Gathers from a readiness report what node IDs depend on; when no profile is found for local
 * root's name, the scope carries that name and takes over no rules.
 */
#include "merge/identity_scope.h"

#include "rules/effective.h"

namespace tarnel::merge {

IdentityScope IdentityScopeOf(const prepare::Report& report, const xmltree::Node& localRoot) {
  IdentityScope scope;
  scope.profile.Root = std::string(localRoot.Name().Local);
  scope.profile.Namespace = std::string(localRoot.Name().URI);
  if (const rules::Profile* chosen =
          rules::FindProfile(report.Database, localRoot.Name().URI, localRoot.Name().Local)) {
    scope.profile.Rules = chosen->Rules;
  }
  for (const prepare::Group& g : report.Groups) {
    if (g.Status == prepare::kStructural) scope.structural.insert(g.Path);
  }
  return scope;
}

}  // namespace tarnel::merge
