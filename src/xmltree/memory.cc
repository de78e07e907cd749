#include "xmltree/memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace tarnel::xmltree {

void AdviseHugePages(void* p, size_t size) {
#ifdef MADV_HUGEPAGE
  const auto begin = reinterpret_cast<uintptr_t>(p);
  const uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t last = (begin + size) & ~(kHugePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)p;
  (void)size;
#endif
}

void* AllocateHugeRegion(size_t size) {
  void* p = std::aligned_alloc(kHugePage, (size + kHugePage - 1) & ~(kHugePage - 1));
  if (p == nullptr) throw std::bad_alloc();
  AdviseHugePages(p, size);
  return p;
}

void FreeHugeRegion(void* p) { std::free(p); }

}  // namespace tarnel::xmltree
