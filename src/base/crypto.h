// SHA-256 digests (OpenSSL's libcrypto) and secure random bytes (the kernel's).
#pragma once

#include <string>
#include <string_view>

namespace tarnel::base {

// Sha256 returns the 32-byte digest of data.
std::string Sha256(std::string_view data);

// Hex writes bytes as lowercase hexadecimal digits.
std::string Hex(std::string_view bytes);

// RandomBytes returns n bytes from the system's secure random source; it
// aborts the process if the source fails, as nothing sound can follow.
std::string RandomBytes(size_t n);

}  // namespace tarnel::base
