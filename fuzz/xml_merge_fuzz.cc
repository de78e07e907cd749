// Fuzz target for the merge of three documents. The input is split at NUL
// bytes (which no XML document holds) into base, local and remote; a
// missing one is base again. Each triple is merged strictly and then
// relaxed with the line fallback, without rules, so that rules are
// inferred. Properties:
//  - the merge fails exactly when a version does not parse, with a message
//    that names the version ("base: ", "local: ", "remote: ");
//  - a merge without conflicts gives bytes that parse, and merging a
//    version with itself changes nothing: merge(B, B, B) gives B's bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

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
  if (!merged.has_value()) {
    const std::string& m = merged.error().message;
    Require(!m.empty());
    if (!parse[0]) Require(m.starts_with("base: "));
    if (parse[0] && !parse[1]) Require(m.starts_with("local: "));
    if (parse[0] && parse[1] && !parse[2]) Require(m.starts_with("remote: "));
    return;
  }
  Require(parse[0] && parse[1] && parse[2]);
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
