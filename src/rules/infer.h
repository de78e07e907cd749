// Checking the keys of sibling sets, and inferring a rule that gives unique ones.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "base/error.h"
#include "base/side.h"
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
//
// sides gives the version of each set (empty: no versions to compare).
// When there are several candidates and local or remote sets, a
// value-like candidate (not an attribute named uuid, id, key or name) is
// passed over when a key moves under it from one element to another
// between base and a side, and so are the pairs built on its field. When
// no candidate is left, there is none: merging by a key that changes
// hands would land one side's edit on another element.
//
// composite (off by default) also tries, after the pairs and before the
// text, every attribute with a leaf element (a rule of mode "element" with
// an "@" field) and then every three of the attributes, for elements that
// only several values tell apart.
std::optional<Rule> Infer(const std::vector<SiblingSet>& sets, const std::vector<base::Side>& sides = {},
                          bool composite = false);

}  // namespace tarnel::rules
