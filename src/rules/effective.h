// Which rule governs an element, and element paths. All functions are pure:
// they read the tree and the profile only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "rules/database.h"
#include "xmltree/document.h"

namespace tarnel::rules {

// Path is "/" + braced names from the root down: "/{}catalog/{}item".
std::string Path(const xmltree::Node& element);

// FindProfile chooses the profile of a document by its root's expanded
// name: the first exact (Namespace, Root) match, else the last profile of
// that Root with Namespace "*", else null.
const Profile* FindProfile(const Database& db, std::string_view uri, std::string_view local);
Profile* FindProfile(Database& db, std::string_view uri, std::string_view local);

// Effective returns the governing rule of element (own path rule, most
// specific own selector rule, profile default, inherited rule; none), with
// Order "default" resolved to the profile default's order on a copy whose
// ConfiguredOrder is "default". profile may be null (then none).
std::optional<Rule> Effective(const Profile* profile, const xmltree::Node& element);

// EffectiveRule finds the same rule as Effective without copying it: a
// pointer into the profile (or null), with Order as configured, so "default"
// is not resolved. For callers that only look at identification.
const Rule* EffectiveRule(const Profile* profile, const xmltree::Node& element);

// PathEquals reports whether path is the element path of element, without
// building it.
bool PathEquals(std::string_view path, const xmltree::Node& element);

// AppliesDirectly: the rule is bound to this element itself (its Path equals
// the element path, or its selector matches; never the profile default).
bool AppliesDirectly(const Rule* rule, const xmltree::Node& element);

// Selector helpers (also used by the user interface's rule editing).
bool MatchesSelector(std::string_view selector, const xmltree::Node& element);
int SelectorSpecificity(std::string_view selector);

}  // namespace tarnel::rules
