/*
 * Stateless yes-or-no checks on a request's headers, plus the body limit for a path, where a
 * repeated or malformed header counts against the request.
 */
#include "ui/request_checks.h"

#include <charconv>
#include <cstdint>
#include <string>

#include <openssl/crypto.h>

namespace tarnel::ui {
namespace {

bool onlyHeaderEquals(const httplib::Request& req, const char* name, std::string_view expected) {
  return req.get_header_value_count(name) == 1 && req.get_header_value(name) == expected;
}

}  // namespace

bool HostAllowed(const httplib::Request& req, std::string_view address) {
  return onlyHeaderEquals(req, "Host", address);
}

bool TokenAllowed(const httplib::Request& req, std::string_view token) {
  if (req.get_header_value_count("Authorization") != 1) return false;
  const std::string expected = "Bearer " + std::string(token);
  const std::string given = req.get_header_value("Authorization");
  // CRYPTO_memcmp reads the same number of bytes from both sides, so the sizes must be compared
  // first.
  return given.size() == expected.size() && CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0;
}

bool OriginAllowed(const httplib::Request& req, std::string_view url) {
  return !req.has_header("Origin") || onlyHeaderEquals(req, "Origin", url);
}

std::size_t BodyLimit(std::string_view path) {
  if (path == "/api/resolve" || path == "/api/database") return 16 << 20;
  return 128 << 10;
}

bool HasBody(const httplib::Request& req) {
  // Compares the text, not the number, so a length of "00" counts as a body.
  return req.has_header("Transfer-Encoding") ||
         (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0");
}

bool DeclaredTooLarge(const httplib::Request& req, std::size_t limit) {
  const size_t count = req.get_header_value_count("Content-Length");
  if (count == 0) return false;
  if (count > 1) return true;
  const std::string text = req.get_header_value("Content-Length");
  std::uint64_t length = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
  // A length equal to the limit passes. An empty value or one beyond 64 bits sets ec, and "12x"
  // leaves end before the "x"; all three count as too large.
  return ec != std::errc() || end != text.data() + text.size() || length > limit;
}

}  // namespace tarnel::ui
