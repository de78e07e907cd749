/*
 * Checks the reused digest context against the one-shot function and a fixed value.
 */
#include "base/digest.h"

#include <gtest/gtest.h>

#include "base/crypto.h"

namespace tarnel::base {
namespace {

TEST(Sha256Digest, AgreesWithTheOneShotDigest) {
  Sha256Digest d;
  // The explicit length 11 keeps the text behind the null byte.
  for (std::string_view text : {std::string_view(""), std::string_view("abc"), std::string_view("root\0{}item", 11)}) {
    const std::array<unsigned char, 32> got = d.Of({text});
    EXPECT_EQ(std::string(got.begin(), got.end()), Sha256(text));
  }
  // Splitting the input, even with an empty part, must not change the digest; 12 bytes make the 24
  // digits compared.
  const std::array<unsigned char, 32> parts = d.Of({"ro", "", "ot", std::string_view("\0", 1), "{}item"});
  EXPECT_EQ(Hex(std::string(parts.begin(), parts.begin() + 12)), "2fed205e8572106f6099d382");
}

}  // namespace
}  // namespace tarnel::base
