#include "ui/navigation_delta.h"

#include <charconv>
#include <cstring>

#include "ui/row_json.h"

namespace tarnel::ui {
namespace {

using interactive::TreeRow;

// Folds the 128-bit product of two words into 64 bits.
uint64_t mix(uint64_t a, uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

uint64_t wordAt(const char* at) {
  uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// A fast non-cryptographic hash: every reply hashes the JSON of every row,
// tens of megabytes, so it takes 16 bytes per multiplication. The hashes
// only ever meet hashes of the same process.
uint64_t hashOf(std::string_view bytes) {
  constexpr uint64_t k0 = 0xa0761d6478bd642fULL, k1 = 0xe7037ed1a0b428dbULL, k2 = 0x8ebc6af09c88c6e3ULL;
  const char* at = bytes.data();
  size_t left = bytes.size();
  uint64_t seed = mix(left ^ k0, k1);
  for (; left > 16; at += 16, left -= 16) seed = mix(wordAt(at) ^ k1, wordAt(at + 8) ^ seed);
  // The last 16 bytes, overlapping the ones before when the text is longer.
  char last[16] = {};
  if (bytes.size() >= 16) {
    std::memcpy(last, bytes.data() + bytes.size() - 16, 16);
  } else if (!bytes.empty()) {
    std::memcpy(last, bytes.data(), bytes.size());
  }
  return mix(mix(wordAt(last) ^ k2, wordAt(last + 8) ^ seed), k0 ^ bytes.size());
}

// The IDs in order, each one's hash folded into the sequence's.
uint64_t idSequenceHash(const std::vector<TreeRow>& rows) {
  uint64_t sequence = rows.size();
  for (const TreeRow& row : rows) {
    sequence = (sequence ^ hashOf(row.basis().ID)) * 0x9E3779B97F4A7C15ULL;
    sequence ^= sequence >> 29;
  }
  return sequence;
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

bool NavigationDelta::continuesLastReply(std::string_view since, const std::vector<TreeRow>& rows,
                                         uint64_t idSequence) const {
  const auto token = ParseToken(since);
  return token && served_ == *token && idSequence == idSequence_ && rows.size() == rowHashes_.size();
}

// One pass writes every row into the reply and hashes the bytes just
// written; in a partial reply an unchanged row is cut off again at once, so
// the whole list never exists twice.
std::string NavigationDelta::Reply(const std::vector<TreeRow>& rows, std::string_view since) {
  const uint64_t idSequence = idSequenceHash(rows);
  std::lock_guard lock(mu_);
  const bool partial = continuesLastReply(since, rows, idSequence);
  const uint64_t token = next_++;
  // Until this reply is whole, no token names what the hashes describe.
  served_.reset();
  rowHashes_.resize(rows.size());
  std::vector<size_t> positions;
  std::string out = "{\"Token\":\"" + std::to_string(token) + "\",\"Full\":" + (partial ? "false" : "true");
  out += ",\"Rows\":";
  const size_t open = out.size();
  out += '[';
  bool empty = true;
  for (size_t i = 0; i < rows.size(); ++i) {
    const size_t before = out.size();
    if (!empty) out += ',';
    const size_t start = out.size();
    AppendRowJSON(out, rows[i]);
    const uint64_t hash = hashOf(std::string_view(out).substr(start));
    if (partial && hash == rowHashes_[i]) {
      out.resize(before);
      continue;
    }
    rowHashes_[i] = hash;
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
  idSequence_ = idSequence;
  return out;
}

}  // namespace tarnel::ui
