#include "origin.h"

#include <gtest/gtest.h>

namespace tarnel::window {
namespace {

constexpr const char* kOrigin = "http://127.0.0.1:8080";

TEST(Origin, TheServersPagesWithTokenQueryOrPath) {
  EXPECT_TRUE(atOrigin(kOrigin, "http://127.0.0.1:8080"));
  EXPECT_TRUE(atOrigin(kOrigin, "http://127.0.0.1:8080/"));
  EXPECT_TRUE(atOrigin(kOrigin, "http://127.0.0.1:8080/#0123abcd"));
  EXPECT_TRUE(atOrigin(kOrigin, "http://127.0.0.1:8080/catalog.html?x=1"));
  EXPECT_TRUE(atOrigin(kOrigin, "http://127.0.0.1:8080?x"));
  EXPECT_TRUE(atOrigin(kOrigin, "http://127.0.0.1:8080#top"));
}

TEST(Origin, AddressesThatOnlyBeginLikeTheOriginAreRefused) {
  EXPECT_FALSE(atOrigin(kOrigin, "http://127.0.0.1:80801/"));
  EXPECT_FALSE(atOrigin(kOrigin, "http://127.0.0.1:8080@attacker.example/"));
  EXPECT_FALSE(atOrigin(kOrigin, "http://127.0.0.1:8080.attacker.example/"));
}

TEST(Origin, OtherSchemesHostsAndPortsAreRefused) {
  EXPECT_FALSE(atOrigin(kOrigin, "https://127.0.0.1:8080/"));
  EXPECT_FALSE(atOrigin(kOrigin, "http://localhost:8080/"));
  EXPECT_FALSE(atOrigin(kOrigin, "http://127.0.0.1:8081/"));
  EXPECT_FALSE(atOrigin(kOrigin, "http://127.0.0.1/"));
  EXPECT_FALSE(atOrigin(kOrigin, "file:///etc/passwd"));
  EXPECT_FALSE(atOrigin(kOrigin, "about:blank"));
  EXPECT_FALSE(atOrigin(kOrigin, ""));
}

}  // namespace
}  // namespace tarnel::window
