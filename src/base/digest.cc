// The low-level SHA-256 interface is used on purpose: for inputs of a few
// dozen bytes the provider dispatch of the EVP interface costs more than
// the digest itself. It is deprecated in OpenSSL 3 but kept there.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "base/digest.h"

#include <cstdlib>

#include <openssl/sha.h>

namespace tarnel::base {

struct Sha256Digest::State {
  SHA256_CTX ctx;
};

Sha256Digest::Sha256Digest() : state_(new State) {}

Sha256Digest::~Sha256Digest() { delete state_; }

std::array<unsigned char, 32> Sha256Digest::Of(std::initializer_list<std::string_view> parts) {
  std::array<unsigned char, 32> out{};
  bool ok = SHA256_Init(&state_->ctx) == 1;
  for (std::string_view p : parts) ok = ok && SHA256_Update(&state_->ctx, p.data(), p.size()) == 1;
  ok = ok && SHA256_Final(out.data(), &state_->ctx) == 1;
  if (!ok) std::abort();
  return out;
}

}  // namespace tarnel::base
