#include "base/crypto.h"

#include <cerrno>
#include <cstdlib>

#include <sys/random.h>

#include "base/digest.h"

namespace tarnel::base {

// The low-level digest (digest.h): the one-shot interface of the library
// would first load its configuration, a cost every run would pay.
std::string Sha256(std::string_view data) {
  Sha256Digest digest;
  const std::array<unsigned char, 32> sum = digest.Of({data});
  return std::string(sum.begin(), sum.end());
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

// The kernel's generator, which needs no library and no set-up. It blocks
// only until the system's pool is first seeded, early at boot.
std::string RandomBytes(size_t n) {
  std::string out(n, '\0');
  for (size_t done = 0; done < n;) {
    const ssize_t got = ::getrandom(out.data() + done, n - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::abort();
    }
    done += static_cast<size_t>(got);
  }
  return out;
}

}  // namespace tarnel::base
