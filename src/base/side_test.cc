/*
 * Checks that ParseSide reverses SideName for the sides in kSides and refuses other text with an
 * error.
 */
#include "base/side.h"

#include <string_view>

#include <gtest/gtest.h>

namespace tarnel::base {
namespace {

TEST(ParseSide, ReadsBackEveryName) {
  for (Side side : kSides) {
    auto parsed = ParseSide(SideName(side));
    ASSERT_TRUE(parsed) << SideName(side);
    EXPECT_EQ(*parsed, side);
  }
}

TEST(ParseSide, RefusesAnyOtherText) {
  // Wrong case, a trailing space and a bare index must not match either.
  for (std::string_view name : {"", "Local", "remote ", "theirs", "xml", "1"}) {
    auto parsed = ParseSide(name);
    ASSERT_FALSE(parsed) << name;
    EXPECT_NE(parsed.error().message.find("неизвестная версия"), std::string::npos) << parsed.error().message;
  }
}

}  // namespace
}  // namespace tarnel::base
