// Memory for large documents. A parsed tree is several times the size of
// its file and is written once, right after it is allocated; on machines
// where every first touch of a 4 KiB page is costly, asking for huge pages
// on the big regions makes parsing and writing markedly faster.
#pragma once

#include <cstddef>
#include <memory_resource>

namespace tarnel::xmltree {

// AdviseHugePages asks the kernel to back the whole 2 MiB pages inside
// [p, p + size) with huge pages. Advisory only: nothing changes if the
// system does not support it.
void AdviseHugePages(void* p, size_t size);

inline constexpr size_t kHugePage = size_t{2} << 20;

// HugePageResource is the upstream of a document's arena: requests of half
// a huge page or more get huge-page regions, smaller ones ordinary storage.
// Stateless; one instance serves every document.
class HugePageResource : public std::pmr::memory_resource {
 public:
  static HugePageResource* Get();

 private:
  void* do_allocate(size_t bytes, size_t alignment) override;
  void do_deallocate(void* p, size_t bytes, size_t alignment) override;
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
};

}  // namespace tarnel::xmltree
