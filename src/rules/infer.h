// Inference of identification rules, and combining databases.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "rules/database.h"
#include "xmltree/document.h"

namespace tarnel::rules {

// Elements with the same parent and the same expanded name, in document
// order. Keys must be unique within a set, never across sets. A view: the
// caller keeps the elements' list.
using SiblingSet = std::span<const xmltree::Node* const>;

// ValidateKeys fails with the first key error, or with
// "значения ключа повторяются среди соседних узлов" for the first repeat.
Result<void> ValidateKeys(const Rule& rule, const std::vector<SiblingSet>& sets);

// Infer returns the first candidate (single attributes by priority, single
// leaf elements, attribute pairs, element pairs, text) whose keys are unique
// in every set, with only Mode and Fields filled; or none.
std::optional<Rule> Infer(const std::vector<SiblingSet>& sets);

// Clone is a deep copy (XMLName is not copied).
Database Clone(const Database& db);

// Put stores rule into the profile of the given root (created when needed,
// seeded from a wildcard profile), replacing the first rule with the same
// Path and Selector. Raises Version to 2 for a selector rule, a trim-space
// rule or the namespace "*". Does not validate.
void Put(Database& db, std::string_view uri, std::string_view local, const Rule& rule);

// Overlay combines the main database over the personal one; the main one
// wins, in the personal one's positions. Neither input changes.
Database Overlay(const Database& main, const Database& personal);

}  // namespace tarnel::rules
