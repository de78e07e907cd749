#include "base/arena.h"

#include <algorithm>
#include <memory>

#include "base/memory.h"

namespace tarnel::base {

namespace {

constexpr size_t kSmallestBlock = 4096;
constexpr size_t kBlockAlignment = alignof(std::max_align_t);

// From half a huge page on, the upstream hands out whole huge pages: a
// block that large is made a whole one, so that none of it is out of use.
size_t blockSize(size_t size) { return size >= kHugePage / 2 ? kHugePage : std::max(size, kSmallestBlock); }

bool ownRegion(size_t bytes, size_t alignment) { return bytes > Arena::kLargeRequest || alignment > kBlockAlignment; }

}  // namespace

Arena::Arena(size_t firstBlock) : nextBlock_(blockSize(firstBlock)) {}

Arena::~Arena() {
  for (const Region& r : large_) HugePageResource::Get()->deallocate(r.start, r.size, r.alignment);
  for (const Region& r : blocks_) HugePageResource::Get()->deallocate(r.start, r.size, r.alignment);
}

void Arena::newBlock(size_t atLeast) {
  blocks_.reserve(blocks_.size() + 1);
  const size_t size = blockSize(std::max(nextBlock_, atLeast));
  next_ = static_cast<char*>(HugePageResource::Get()->allocate(size, kBlockAlignment));
  end_ = next_ + size;
  blocks_.push_back({next_, size, kBlockAlignment});
  nextBlock_ = blockSize(2 * nextBlock_);
}

void Arena::ReleaseRest() {
  if (next_ != nullptr) ReleasePages(next_, static_cast<size_t>(end_ - next_));
}

void* Arena::do_allocate(size_t bytes, size_t alignment) {
  if (ownRegion(bytes, alignment)) {
    large_.reserve(large_.size() + 1);
    void* p = HugePageResource::Get()->allocate(bytes, alignment);
    large_.push_back({p, bytes, alignment});
    return p;
  }
  void* p = next_;
  size_t space = static_cast<size_t>(end_ - next_);
  if (next_ == nullptr || std::align(alignment, bytes, p, space) == nullptr) {
    // The rest of the block stays unused: less than kLargeRequest, and
    // usually far less, as most requests are small.
    newBlock(bytes);
    p = next_;
  }
  next_ = static_cast<char*>(p) + bytes;
  return p;
}

void Arena::do_deallocate(void* p, size_t bytes, size_t alignment) {
  if (!ownRegion(bytes, alignment)) return;
  // A list that grows gives back its previous storage just after taking the
  // new: searching from the newest finds it at once.
  for (auto it = large_.rbegin(); it != large_.rend(); ++it) {
    if (it->start != p) continue;
    HugePageResource::Get()->deallocate(p, bytes, alignment);
    *it = large_.back();
    large_.pop_back();
    return;
  }
}

}  // namespace tarnel::base
