#include "xmltree/list.h"

#include <cstring>
#include <memory_resource>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "base/arena.h"

namespace tarnel::xmltree {
namespace {

std::vector<int> Items(const List<int>& list) { return std::vector<int>(list.begin(), list.end()); }

// Storage that is overwritten and freed as soon as it is given back, so that
// reading it afterwards shows.
class Scribbling : public std::pmr::memory_resource {
  void* do_allocate(size_t bytes, size_t) override { return ::operator new(bytes); }
  void do_deallocate(void* p, size_t bytes, size_t) override {
    std::memset(p, 0xAB, bytes);
    ::operator delete(p);
  }
  bool do_is_equal(const std::pmr::memory_resource& o) const noexcept override { return this == &o; }
};

// The edits that read from the list they change: an element appended to a
// full list, a list assigned its own tail, erasing nothing.
TEST(List, EditsThatReadTheirOwnElements) {
  Scribbling arena;
  List<int> list;
  for (int i = 0; i < 4; ++i) list.push_back(i, arena);
  ASSERT_EQ(list.size(), list.capacity());
  list.push_back(list[1], arena);  // moves the storage while reading from it
  EXPECT_EQ(Items(list), (std::vector<int>{0, 1, 2, 3, 1}));

  list.assign(std::span<const int>(list.data() + 2, 3), arena);
  EXPECT_EQ(Items(list), (std::vector<int>{2, 3, 1}));

  list.erase(list.begin(), list.begin());
  list.erase(list.begin() + 1);
  EXPECT_EQ(Items(list), (std::vector<int>{2, 1}));
  arena.deallocate(list.data(), list.capacity() * sizeof(int), alignof(int));
}

// A list larger than the arena's blocks takes a region of its own, which it
// gives back when it grows again; what it held moves along.
TEST(List, GrowsPastTheArenasBlocks) {
  base::Arena arena(0);
  List<int> list;
  const int n = 3 * static_cast<int>(base::Arena::kLargeRequest / sizeof(int));
  for (int i = 0; i < n; ++i) list.push_back(i, arena);
  ASSERT_EQ(list.size(), static_cast<size_t>(n));
  for (int i = 0; i < n; i += 4097) ASSERT_EQ(list[static_cast<size_t>(i)], i);
  List<int> empty;
  list.assign(empty, arena);
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace tarnel::xmltree
