// Memory for large buffers: file contents, parsed trees, the working lists
// of a merge. Each is written right after it is allocated; on machines
// where every first touch of a 4 KiB page is costly (a fault costs
// microseconds under some hypervisors), asking for huge pages on the big
// regions makes reading, parsing and merging markedly faster.
#pragma once

#include <cstddef>
#include <memory_resource>
#include <string>
#include <vector>

namespace tarnel::base {

// AdviseHugePages asks the kernel to back the whole 2 MiB pages inside
// [p, p + size) with huge pages. Advisory only: nothing changes if the
// system does not support it.
void AdviseHugePages(void* p, size_t size);

inline constexpr size_t kHugePage = size_t{2} << 20;

// ReleasePages hands the whole small pages inside [p, p + size) back to the
// system while the caller keeps the storage: they stop counting towards the
// process's memory, and read as zeros when next touched. Advisory: nothing
// changes if the system does not support it.
void ReleasePages(void* p, size_t size);

// ReleaseFreeMemory hands storage that was freed back to the system. A
// long-lived process that builds and drops whole documents again and again
// (the interactive session recomputes its result on every decision) would
// otherwise keep the freed storage, fragmented, and grow with every round.
void ReleaseFreeMemory();

// MapLargeBlocks has the C library map every block of kLargeBlock or more
// on its own and unmap it when it is freed. Left to itself the library
// raises that bound to the largest block freed so far, and texts and lists
// as long as a document then come from its heap, where the freed ones stay
// as holes beside what is still used. Process-wide; for a long-lived
// process that makes and drops such blocks on every round.
inline constexpr size_t kLargeBlock = size_t{256} << 10;
void MapLargeBlocks();

// HugePageResource gives requests of half a huge page or more huge-page
// regions, smaller ones ordinary storage; it is the upstream of a
// document's arena. Stateless; one instance serves every caller.
class HugePageResource : public std::pmr::memory_resource {
 public:
  static HugePageResource* Get();

 private:
  void* do_allocate(size_t bytes, size_t alignment) override;
  void do_deallocate(void* p, size_t bytes, size_t alignment) override;
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
};

// HugeAllocator takes a container's storage from HugePageResource, so that
// working lists as long as a whole document fault in huge pages.
template <class T>
struct HugeAllocator {
  using value_type = T;
  HugeAllocator() = default;
  template <class U>
  HugeAllocator(const HugeAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(HugePageResource::Get()->allocate(n * sizeof(T), alignof(T))); }
  void deallocate(T* p, size_t n) noexcept { HugePageResource::Get()->deallocate(p, n * sizeof(T), alignof(T)); }
  friend bool operator==(const HugeAllocator&, const HugeAllocator&) { return true; }
};

template <class T>
using HugeVector = std::vector<T, HugeAllocator<T>>;
using HugeString = std::basic_string<char, std::char_traits<char>, HugeAllocator<char>>;

}  // namespace tarnel::base
