#include "xmltree/resolve.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarnel::xmltree {
namespace {

// The tokenizer refuses references beyond the last character before they
// get here; the resolver must not turn one into a character by overflow
// either, whatever its length.
TEST(ResolveReferences, ValueOfTheDigitsWhateverTheirNumber) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"&#000000065;", "A"},
      {"&#x0000000000000000000041;", "A"},
      {"&#0000000000000000000001114111;", "\U0010FFFF"},
      {"&#1114112;", "&#1114112;"},
      {"&#x10000000000000041;", "&#x10000000000000041;"},
      {"&#18446744073709551681;", "&#18446744073709551681;"},  // 2^64 + 65
  };
  Document doc;
  for (const auto& [raw, want] : cases) {
    SCOPED_TRACE(raw);
    EXPECT_EQ(ResolveReferences(raw, doc), want);
  }
}

}  // namespace
}  // namespace tarnel::xmltree
