/*
 * Tries one rule on one group: each sibling set is keyed and counted by itself, then a second pass
 * turns the stored results into rows and the overall verdict. The ToJSON functions write that
 * result out, the one for the preview calling the one for a row.
 */
#include "prepare/preview.h"

#include <unordered_map>

#include "rules/key.h"

namespace tarnel::prepare {

namespace {
constexpr std::string_view kUnusable =
    "Есть отсутствующие значения или повторяющиеся ключи. Правило пока не подходит для этой группы.";
}

Preview PreviewRule(const Group& group, const rules::Rule& rule) {
  Preview out;
  // No key is computed for the root group, so Valid keeps its default true and Rows stays empty.
  if (group.IsRoot) {
    out.Total = static_cast<int>(group.Sets.size());
    return out;
  }
  std::vector<Result<std::string>> keys;
  std::unordered_map<std::string, int> counts;
  for (size_t s = 0; s < group.Sets.size(); s++) {
    const Set& set = group.Sets[s];
    // Keys compete only within one set: the same key in sets 1 and 2 is no duplicate.
    keys.clear();
    counts.clear();
    for (const xmltree::Node* n : set.Nodes) {
      keys.push_back(rules::Key(rule, *n));
      if (keys.back()) counts[*keys.back()]++;
    }
    // Needs the finished counts: for keys a, b, a this marks rows 1 and 3, not just the later one.
    for (size_t i = 0; i < set.Nodes.size(); i++) {
      out.Total++;
      KeyRow row;
      row.Side = set.Side;
      row.Group = static_cast<int>(s) + 1;
      row.Index = static_cast<int>(i) + 1;
      if (!keys[i]) {
        row.Error = keys[i].error().message;
        out.Valid = false;
      } else {
        row.Key = *keys[i];
        if (counts[row.Key] > 1) {
          row.Duplicate = true;
          out.Valid = false;
        }
      }
      // Only the listing is capped. With 130 elements, a duplicate at 125 still clears Valid.
      if (out.Rows.size() < kPreviewRows) out.Rows.push_back(std::move(row));
    }
  }
  if (!out.Valid) out.Error = kUnusable;
  return out;
}

base::Json ToJSON(const KeyRow& r) {
  base::Json j = base::Json::object();
  j["Side"] = base::SideName(r.Side);
  j["Group"] = r.Group;
  j["Index"] = r.Index;
  j["Key"] = r.Key;
  j["Error"] = r.Error;
  j["Duplicate"] = r.Duplicate;
  return j;
}

base::Json ToJSON(const Preview& p) {
  base::Json j = base::Json::object();
  j["Valid"] = p.Valid;
  base::Json rows = base::Json::array();
  for (const KeyRow& r : p.Rows) rows.push_back(ToJSON(r));
  j["Rows"] = std::move(rows);
  j["Error"] = p.Error;
  j["Total"] = p.Total;
  return j;
}

}  // namespace tarnel::prepare
