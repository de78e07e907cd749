// Sha256Digest computes many SHA-256 digests of small inputs cheaply, with
// one reused context and the library's low-level interface, which needs
// neither an algorithm lookup nor the library's configuration. Not for use
// by several threads at once.
#pragma once

#include <array>
#include <initializer_list>
#include <string_view>

namespace tarnel::base {

class Sha256Digest {
 public:
  Sha256Digest();
  ~Sha256Digest();
  Sha256Digest(const Sha256Digest&) = delete;
  Sha256Digest& operator=(const Sha256Digest&) = delete;

  // Of returns the digest of the concatenated parts. It aborts the process
  // if the library fails, as nothing sound can follow.
  std::array<unsigned char, 32> Of(std::initializer_list<std::string_view> parts);

 private:
  struct State;
  State* state_;
};

}  // namespace tarnel::base
