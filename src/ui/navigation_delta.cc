#include "ui/navigation_delta.h"

#include <charconv>

#include "ui/row_json.h"

namespace tarnel::ui {
namespace {

using interactive::TreeRow;

// Whether the rows have the same IDs in the same order: rows sharing a
// basis do without comparing text.
bool sameIDs(const std::vector<TreeRow>& a, const std::vector<TreeRow>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].Basis != b[i].Basis && a[i].basis().ID != b[i].basis().ID) return false;
  }
  return true;
}

// Appends an empty list as null: `open` is where the list's "[" stands.
void closeList(std::string& out, size_t open, bool empty) {
  if (empty) {
    out.resize(open);
    out += "null";
  } else {
    out += ']';
  }
}

}  // namespace

std::optional<uint64_t> ParseToken(std::string_view text) {
  if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  // For an unsigned type the conversion takes digits only: no sign, no space.
  uint64_t number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

bool NavigationDelta::continuesLastReply(std::string_view since, const std::vector<TreeRow>& rows) const {
  const auto token = ParseToken(since);
  return token && served_ == *token && sameIDs(rows, last_);
}

// A partial reply writes only the rows that differ from the last reply's;
// comparing them takes no JSON at all.
std::string NavigationDelta::Reply(const std::vector<TreeRow>& rows, std::string_view since) {
  std::lock_guard lock(mu_);
  const bool partial = continuesLastReply(since, rows);
  const uint64_t token = next_++;
  std::vector<size_t> positions;
  std::string out = "{\"Token\":\"" + std::to_string(token) + "\",\"Full\":" + (partial ? "false" : "true");
  out += ",\"Rows\":";
  const size_t open = out.size();
  out += '[';
  bool empty = true;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (partial && SameRow(rows[i], last_[i])) continue;
    if (!empty) out += ',';
    AppendRowJSON(out, rows[i]);
    if (partial) positions.push_back(i);
    empty = false;
  }
  closeList(out, open, empty);
  if (partial) {
    out += ",\"Positions\":";
    const size_t positionsOpen = out.size();
    out += '[';
    for (size_t i = 0; i < positions.size(); ++i) {
      if (i > 0) out += ',';
      out += std::to_string(positions[i]);
    }
    closeList(out, positionsOpen, positions.empty());
  }
  out += "}\n";
  served_ = token;
  last_ = rows;
  return out;
}

}  // namespace tarnel::ui
