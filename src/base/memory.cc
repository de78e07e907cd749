#include "base/memory.h"

#include <sys/mman.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <new>

namespace tarnel::base {

namespace {

// adviseWholePages gives advice on the whole pages of pageSize bytes
// inside [p, p + size).
[[maybe_unused]] void adviseWholePages(void* p, size_t size, uintptr_t pageSize, int advice) {
  const auto begin = reinterpret_cast<uintptr_t>(p);
  const uintptr_t first = (begin + pageSize - 1) & ~(pageSize - 1);
  const uintptr_t last = (begin + size) & ~(pageSize - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, advice);
}

}  // namespace

void AdviseHugePages(void* p, size_t size) {
#ifdef MADV_HUGEPAGE
  adviseWholePages(p, size, kHugePage, MADV_HUGEPAGE);
#else
  (void)p;
  (void)size;
#endif
}

void ReleasePages(void* p, size_t size) {
#ifdef MADV_DONTNEED
  adviseWholePages(p, size, 4096, MADV_DONTNEED);
#else
  (void)p;
  (void)size;
#endif
}

void ReleaseFreeMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

void MapLargeBlocks() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeBlock));
  // Raised with the bound above, which this call no longer does.
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kLargeBlock));
#endif
}

namespace {

// Storage aligned to a huge page, advised as above.
void* AllocateHugeRegion(size_t size) {
  void* p = std::aligned_alloc(kHugePage, (size + kHugePage - 1) & ~(kHugePage - 1));
  if (p == nullptr) throw std::bad_alloc();
  AdviseHugePages(p, size);
  return p;
}

void FreeHugeRegion(void* p) { std::free(p); }

}  // namespace

HugePageResource* HugePageResource::Get() {
  static HugePageResource resource;
  return &resource;
}

// From half a huge page on, a region of whole huge pages: the C library
// would map such a block itself, in small pages.
constexpr size_t kHugeRequest = kHugePage / 2;

void* HugePageResource::do_allocate(size_t bytes, size_t alignment) {
  if (bytes >= kHugeRequest && alignment <= kHugePage) return AllocateHugeRegion(bytes);
  return ::operator new (bytes, std::align_val_t{alignment});
}

void HugePageResource::do_deallocate(void* p, size_t bytes, size_t alignment) {
  if (bytes >= kHugeRequest && alignment <= kHugePage) {
    FreeHugeRegion(p);
    return;
  }
  ::operator delete (p, std::align_val_t{alignment});
}

}  // namespace tarnel::base
