// Fuzz target for the merge of three documents. The input is split at NUL
// bytes (which no XML document holds) into base, local and remote; a
// missing one is base again. Each triple is merged strictly and then
// relaxed with the line fallback, without rules, so that rules are
// inferred. Properties:
//  - a version that does not parse fails the strict merge with a message
//    that names the version ("base: ", "local: ", "remote: "); with the line
//    fallback it fails so or is merged by lines as a whole ("/"), and a
//    line result that does not parse says which version did not;
//  - a structural merge without conflicts gives bytes that parse, and
//    merging a version with itself changes nothing: merge(B, B, B) gives
//    B's bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "merge/driver.h"
#include "rules/database.h"
#include "xmltree/parse.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

std::array<std::string_view, 3> Split(std::string_view input) {
  std::array<std::string_view, 3> sides;
  size_t found = 0;
  for (size_t at = 0; found < 3;) {
    const size_t nul = input.find('\0', at);
    sides[found++] = input.substr(at, nul == std::string_view::npos ? std::string_view::npos : nul - at);
    if (nul == std::string_view::npos) break;
    at = nul + 1;
  }
  for (size_t i = found; i < 3; ++i) sides[i] = sides[0];
  return sides;
}

void Check(const std::array<std::string_view, 3>& in, const tarnel::merge::Options& options) {
  static const tarnel::rules::Database none{.Version = 1};
  auto merged = tarnel::merge::MergeWithPendingConflicts(in[0], in[1], in[2], none, {}, options);
  bool parse[3];
  for (size_t i = 0; i < 3; ++i) parse[i] = tarnel::xmltree::Parse(in[i]).has_value();
  const char* unreadable = !parse[0] ? "base: " : !parse[1] ? "local: " : !parse[2] ? "remote: " : nullptr;
  if (!merged.has_value()) {
    const std::string& m = merged.error().message;
    Require(!m.empty());
    if (unreadable != nullptr) Require(m.starts_with(unreadable));
    return;
  }
  if (unreadable != nullptr) {
    Require(options.FallbackLines);
    Require(merged->MergedByLines == std::vector<std::string>{"/"});
    const bool parses = tarnel::xmltree::Parse(merged->Data).has_value();
    Require(parses ? merged->NotWellFormed.empty() : merged->NotWellFormed.starts_with(unreadable));
    return;
  }
  if (merged->Conflicts.empty() && !merged->NeedsRules) {
    Require(tarnel::xmltree::Parse(merged->Data).has_value());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto sides = Split(std::string_view(reinterpret_cast<const char*>(data), size));
  Check(sides, {});
  Check(sides, {.Relaxed = true, .FallbackLines = true});

  static const tarnel::rules::Database none{.Version = 1};
  auto same = tarnel::merge::MergeWithPendingConflicts(sides[0], sides[0], sides[0], none, {});
  if (same.has_value() && same->Conflicts.empty() && !same->NeedsRules) Require(same->Data == sides[0]);
  return 0;
}
