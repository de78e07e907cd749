/*
 * Wraps OpenSSL's one-shot digest and random generator so that raw bytes travel in std::string,
 * which Hex turns into readable text.
 */
#include "base/crypto.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstdlib>

namespace tarnel::base {

std::string Sha256(std::string_view data) {
  std::string out(SHA256_DIGEST_LENGTH, '\0');
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
         reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // Without the cast a byte such as 0xAF could be negative and index before the table; as
    // unsigned it gives 10 and 15, "af".
    const auto b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string RandomBytes(size_t n) {
  std::string out(n, '\0');
  // RAND_bytes reports success only by 1.
  if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    std::abort();
  }
  return out;
}

}  // namespace tarnel::base
