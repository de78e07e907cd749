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
