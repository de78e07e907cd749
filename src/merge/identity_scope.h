// What node IDs depend on besides the elements themselves: the rules of the
// document's profile and the element paths that need no key. The merge and
// the interactive session build it the same way, from the readiness
// analysis and the local root, and so give the same elements the same IDs.
#pragma once

#include <string>
#include <unordered_set>

#include "prepare/analyze.h"
#include "rules/database.h"
#include "xmltree/document.h"

namespace tarnel::merge {

// Element paths of the groups that need no key (status "structural").
using PathSet = std::unordered_set<std::string>;

struct IdentityScope {
  rules::Profile profile;  // the chosen profile's rules, named after the local root
  PathSet structural;
};

// IdentityScopeOf gives the scope of a comparison whose analysis is report
// (ready): the rules of the profile the analysis chose for the document,
// under local root's name, and the paths of its structural groups.
IdentityScope IdentityScopeOf(const prepare::Report& report, const xmltree::Node& localRoot);

}  // namespace tarnel::merge
