#include "base/arena.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace tarnel::base {
namespace {

struct Request {
  size_t bytes;
  size_t alignment;
};

// Every request, small or large, fitting the rest of a block or not, gets
// storage of its own, aligned as asked, that keeps what was written to it
// until the arena ends (AddressSanitizer sees any overlap with a block's
// end), also when the rest of the newest block is released between rounds:
// the release spares what was handed out and the rest still serves.
TEST(Arena, RequestsGetAlignedStorageThatLastsUntilTheEnd) {
  const std::vector<Request> requests = {
      {1, 1},       {0, 1},
      {24, 8},      {3, 1},
      {16, 16},     {Arena::kLargeRequest, 8},      // the largest taken from a block, beyond a small first block
      {100, 4096},  {Arena::kLargeRequest + 1, 8},  // over-aligned, and just too large: regions of their own
      {5 << 20, 8},                                 // larger than any block
      {4000, 8},    {4000, 8},
      {4000, 8},  // not fitting the rest of the block
  };
  Arena arena(0);
  arena.ReleaseRest();  // before any block
  std::vector<std::pair<unsigned char*, size_t>> given;
  for (int round = 0; round < 3; ++round) {
    if (round > 0) arena.ReleaseRest();
    for (const Request& r : requests) {
      auto* p = static_cast<unsigned char*>(arena.allocate(r.bytes, r.alignment));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % r.alignment, 0u) << r.bytes << " aligned " << r.alignment;
      std::memset(p, static_cast<int>(given.size() & 0xFF), r.bytes);
      given.emplace_back(p, r.bytes);
    }
  }
  for (size_t i = 0; i < given.size(); ++i) {
    const auto [p, bytes] = given[i];
    for (size_t k = 0; k < bytes; k += 511) ASSERT_EQ(p[k], i & 0xFF) << "request " << i << " overwritten";
  }
}

// A large region is given back when deallocated, as a list that grows
// does with its previous storage, and never again when the arena ends; a
// small one stays until the end (AddressSanitizer reports a wrong free).
TEST(Arena, OnlyLargeRegionsAreGivenBackOnDeallocation) {
  Arena arena(1 << 20);
  void* small = arena.allocate(64, 8);
  std::vector<void*> large;
  for (size_t bytes = Arena::kLargeRequest * 2; bytes < (size_t{16} << 20); bytes *= 2) {
    large.push_back(arena.allocate(bytes, 8));
    if (large.size() > 1) arena.deallocate(large[large.size() - 2], bytes / 2, 8);
  }
  arena.deallocate(small, 64, 8);
  std::memset(small, 1, 64);
}

}  // namespace
}  // namespace tarnel::base
