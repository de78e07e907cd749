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

#include <malloc.h>
#include <unistd.h>

#include <mutex>

namespace tarnel::xmltree {

namespace {

constexpr int kHeapStep = 64 << 20;
constexpr int kDefaultTopPad = 128 << 10;  // the C library's own default

// Parses may overlap on several threads; the growth step is raised by the
// first and restored by the last.
std::mutex heapMu;
int heapUsers = 0;

}  // namespace

HeapHugePages::HeapHugePages() {
  std::lock_guard<std::mutex> lock(heapMu);
  if (heapUsers++ == 0) mallopt(M_TOP_PAD, kHeapStep);
  advisedEnd_ = static_cast<char*>(sbrk(0));
}

HeapHugePages::~HeapHugePages() {
  std::lock_guard<std::mutex> lock(heapMu);
  if (--heapUsers == 0) mallopt(M_TOP_PAD, kDefaultTopPad);
}

// Only the stretch added since the last call is advised; memory of other
// threads' arenas is not in the main heap and is left alone.
void HeapHugePages::Advise() {
  char* end = static_cast<char*>(sbrk(0));
  if (end == reinterpret_cast<char*>(-1) || advisedEnd_ == reinterpret_cast<char*>(-1) || end <= advisedEnd_) {
    return;
  }
  AdviseHugePages(advisedEnd_, static_cast<size_t>(end - advisedEnd_));
  advisedEnd_ = end;
}

}  // namespace tarnel::xmltree
