// Memory for large documents. A parsed tree is several times the size of
// its file and is written once, right after it is allocated; on machines
// where every first touch of a 4 KiB page is costly, asking for huge pages
// on the big regions makes parsing and writing markedly faster.
#pragma once

#include <cstddef>

namespace tarnel::xmltree {

// AdviseHugePages asks the kernel to back the whole 2 MiB pages inside
// [p, p + size) with huge pages. Advisory only: nothing changes if the
// system does not support it.
void AdviseHugePages(void* p, size_t size);

// Storage aligned to a huge page, advised as above; release with
// FreeHugeRegion.
void* AllocateHugeRegion(size_t size);
void FreeHugeRegion(void* p);

inline constexpr size_t kHugePage = size_t{2} << 20;

}  // namespace tarnel::xmltree

namespace tarnel::xmltree {

// HeapHugePages extends the same advice to the C library's heap while a
// large tree is built: while it lives, the heap grows in large steps, and
// Advise (called now and then during the build) advises each new stretch.
// The tree's part and attribute lists come from that heap. The normal growth
// step is restored when the last instance ends. Advisory only, like above.
class HeapHugePages {
 public:
  HeapHugePages();
  ~HeapHugePages();
  HeapHugePages(const HeapHugePages&) = delete;
  HeapHugePages& operator=(const HeapHugePages&) = delete;
  void Advise();

 private:
  char* advisedEnd_ = nullptr;
};

}  // namespace tarnel::xmltree
