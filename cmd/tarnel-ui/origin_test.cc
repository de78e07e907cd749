#include "origin.h"

#include <gtest/gtest.h>

namespace tarnel::window {
namespace {

constexpr const char* kOrigin = "http://127.0.0.1:8080";

TEST(AtOrigin, TheServersPagesWithTokenQueryOrPath) {
  EXPECT_TRUE(AtOrigin(kOrigin, "http://127.0.0.1:8080"));
  EXPECT_TRUE(AtOrigin(kOrigin, "http://127.0.0.1:8080/"));
  EXPECT_TRUE(AtOrigin(kOrigin, "http://127.0.0.1:8080/#0123abcd"));
  EXPECT_TRUE(AtOrigin(kOrigin, "http://127.0.0.1:8080/catalog.html?x=1"));
  EXPECT_TRUE(AtOrigin(kOrigin, "http://127.0.0.1:8080?x"));
  EXPECT_TRUE(AtOrigin(kOrigin, "http://127.0.0.1:8080#top"));
}

TEST(AtOrigin, AddressesThatOnlyBeginLikeTheOriginAreRefused) {
  EXPECT_FALSE(AtOrigin(kOrigin, "http://127.0.0.1:80801/"));
  EXPECT_FALSE(AtOrigin(kOrigin, "http://127.0.0.1:8080@attacker.example/"));
  EXPECT_FALSE(AtOrigin(kOrigin, "http://127.0.0.1:8080.attacker.example/"));
}

TEST(AtOrigin, OtherSchemesHostsAndPortsAreRefused) {
  EXPECT_FALSE(AtOrigin(kOrigin, "https://127.0.0.1:8080/"));
  EXPECT_FALSE(AtOrigin(kOrigin, "http://localhost:8080/"));
  EXPECT_FALSE(AtOrigin(kOrigin, "http://127.0.0.1:8081/"));
  EXPECT_FALSE(AtOrigin(kOrigin, "http://127.0.0.1/"));
  EXPECT_FALSE(AtOrigin(kOrigin, "file:///etc/passwd"));
  EXPECT_FALSE(AtOrigin(kOrigin, "about:blank"));
  EXPECT_FALSE(AtOrigin(kOrigin, ""));
}

}  // namespace
}  // namespace tarnel::window
