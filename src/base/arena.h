// Arena hands out storage in order from blocks of at most one huge page and
// takes it back only when it ends: many small objects of one lifetime (the
// nodes and lists of a parsed document) cost no allocation each, and what
// is reserved but never used stays below one block, however large the
// whole grows.
#pragma once

#include <cstddef>
#include <memory_resource>
#include <vector>

namespace tarnel::base {

class Arena : public std::pmr::memory_resource {
 public:
  // firstBlock: the size of the first block, for a caller that knows
  // roughly how much it will take; blocks double from there up to a huge
  // page each.
  explicit Arena(size_t firstBlock);
  ~Arena() override;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // A request of more than this is a region of its own, given back as soon
  // as it is deallocated: taking it from a block could leave most of that
  // block unused.
  static constexpr size_t kLargeRequest = size_t{64} << 10;

  // ReleaseRest hands the unused rest of the newest block back to the
  // system until a request uses it. A block is a huge page, resident as a
  // whole once any of it is touched: when a document is parsed, the rest
  // of its last block, half of one on average, would stay resident unused.
  void ReleaseRest();

 private:
  struct Region {
    void* start;
    size_t size;
    size_t alignment;
  };

  void* do_allocate(size_t bytes, size_t alignment) override;
  void do_deallocate(void* p, size_t bytes, size_t alignment) override;
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

  // Makes the rest of a new block, aligned for any request and at least
  // atLeast bytes long, the free rest.
  void newBlock(size_t atLeast);

  std::vector<Region> blocks_;
  std::vector<Region> large_;
  char* next_ = nullptr;  // the free rest of the newest block
  char* end_ = nullptr;
  size_t nextBlock_;
};

}  // namespace tarnel::base
