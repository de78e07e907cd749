// The checks of Host, bearer token, Origin and body length, on requests as
// the library hands them over.
#include "ui/request_checks.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tarnel::ui {
namespace {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Repeated names stay separate entries, since set_header adds to a multimap; the cases with a
// second Host, Authorization or Origin depend on that.
httplib::Request requestWith(const HeaderList& headers) {
  httplib::Request req;
  for (const auto& [name, value] : headers) req.set_header(name, value);
  return req;
}

const std::string kAddress = "127.0.0.1:4711";
const std::string kURL = "http://127.0.0.1:4711";
// As long as a real token, which is 32 random bytes in hexadecimal.
const std::string kToken(64, 'a');

// One request runs through all three checks, so a case about one header also states what the
// others answer when theirs is absent: false for Host and token, true for Origin, which is checked
// only when present.
struct CheckCase {
  const char* name;
  HeaderList headers;
  bool host, token, origin;
};

TEST(RequestChecks, Cases) {
  // Right length and right in the first 63 places, so a comparison that stopped before the last
  // character would let it pass.
  const std::string oneWrong = std::string(63, 'a') + "b";
  const CheckCase cases[] = {
      {"the window's own request", {{"Host", kAddress}, {"Authorization", "Bearer " + kToken}}, true, true, true},
      {"the same with its origin",
       {{"Host", kAddress}, {"Authorization", "Bearer " + kToken}, {"Origin", kURL}},
       true,
       true,
       true},
      {"localhost instead of the loopback address", {{"Host", "localhost:4711"}}, false, false, true},
      {"another port", {{"Host", "127.0.0.1:4712"}, {"Origin", "http://127.0.0.1:4712"}}, false, false, false},
      {"no Host at all", {}, false, false, true},
      {"a second Host behind the right one", {{"Host", kAddress}, {"Host", "evil.example"}}, false, false, true},
      {"a token with one wrong character", {{"Authorization", "Bearer " + oneWrong}}, false, false, true},
      {"a token one character short", {{"Authorization", "Bearer " + kToken.substr(1)}}, false, false, true},
      {"the token without its scheme", {{"Authorization", kToken}}, false, false, true},
      {"the token twice", {{"Authorization", "Bearer " + kToken}, {"Authorization", "Bearer x"}}, false, false, true},
      {"an origin with a trailing slash", {{"Origin", kURL + "/"}}, false, false, false},
      {"an opaque origin", {{"Origin", "null"}}, false, false, false},
      {"the right origin and another", {{"Origin", kURL}, {"Origin", "http://evil.example"}}, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto req = requestWith(c.headers);
    EXPECT_EQ(HostAllowed(req, kAddress), c.host);
    EXPECT_EQ(TokenAllowed(req, kToken), c.token);
    EXPECT_EQ(OriginAllowed(req, kURL), c.origin);
  }
}

TEST(BodyLimit, WholeDocumentsMayBeLargeEverythingElseIsSmall) {
  // 16u << 20 is 16,777,216 bytes and 128u << 10 is 131,072.
  EXPECT_EQ(BodyLimit("/api/resolve"), 16u << 20);
  EXPECT_EQ(BodyLimit("/api/database"), 16u << 20);
  EXPECT_EQ(BodyLimit("/api/rule"), 128u << 10);
  // Paths are matched whole: a trailing slash makes it another path, with the small limit.
  EXPECT_EQ(BodyLimit("/api/resolve/"), 128u << 10);
}

// hasBody tells whether bytes are still to be read from the connection, tooLarge whether the
// declared length alone is enough to refuse them.
struct LengthCase {
  const char* name;
  HeaderList headers;
  bool hasBody, tooLarge;
};

// A length that can't be read as one number counts as a body and as too large, so the refusal
// comes before reading. A chunked body declares no length and passes here; its bytes have to be
// counted on arrival.
TEST(DeclaredLength, Cases) {
  const LengthCase cases[] = {
      {"no length", {}, false, false},
      {"an empty body", {{"Content-Length", "0"}}, false, false},
      {"exactly the limit", {{"Content-Length", "100"}}, true, false},
      {"one byte over", {{"Content-Length", "101"}}, true, true},
      {"two gigabytes", {{"Content-Length", "2147483648"}}, true, true},
      {"beyond any integer", {{"Content-Length", "99999999999999999999999"}}, true, true},
      {"not a number", {{"Content-Length", "12abc"}}, true, true},
      {"negative", {{"Content-Length", "-1"}}, true, true},
      {"given twice", {{"Content-Length", "5"}, {"Content-Length", "5"}}, true, true},
      {"chunked: read and counted instead", {{"Transfer-Encoding", "chunked"}}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto req = requestWith(c.headers);
    EXPECT_EQ(HasBody(req), c.hasBody);
    // With a limit of 100, a length of 100 passes and 101 doesn't: the limit itself is still
    // allowed.
    EXPECT_EQ(DeclaredTooLarge(req, 100), c.tooLarge);
  }
}

}  // namespace
}  // namespace tarnel::ui
