// PreviewRule shows the key a candidate rule gives every element of one
// group and whether the rule is usable: every element keyed, no key repeated
// within its sibling set. At most 120 rows are listed; validity and Total
// always cover every element.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"
#include "base/side.h"
#include "prepare/analyze.h"
#include "rules/database.h"

namespace tarnel::prepare {

inline constexpr size_t kPreviewRows = 120;

struct KeyRow {
  base::Side Side = base::Side::Base;
  int Group = 0;      // sibling set within the group, from 1
  int Index = 0;      // position within the set, from 1
  std::string Key;    // empty when it cannot be computed
  std::string Error;  // the key error; empty when keyed
  bool Duplicate = false;
};

struct Preview {
  bool Valid = true;
  std::vector<KeyRow> Rows;  // an empty array in JSON, never null
  std::string Error;
  int Total = 0;  // elements examined; for the root group its number of sets
};

Preview PreviewRule(const Group& group, const rules::Rule& rule);

base::Json ToJSON(const KeyRow& r);
base::Json ToJSON(const Preview& p);

}  // namespace tarnel::prepare
