// List is the array of a node's attributes or parts: a pointer and two
// 32-bit counts, 16 bytes where a vector with its allocator takes 32. It
// does not know its storage's owner: whatever changes its length names the
// memory resource (the owning document's arena) that hands out and takes
// back its storage. The storage is never freed by the list itself, so a
// List copied bit for bit views the same elements; only its owner changes
// it. T is trivially copyable (Part, Attribute).
#pragma once

#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory_resource>
#include <span>
#include <type_traits>

namespace tarnel::xmltree {

template <class T>
class List {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  std::reverse_iterator<T*> rbegin() { return std::reverse_iterator<T*>(end()); }
  std::reverse_iterator<T*> rend() { return std::reverse_iterator<T*>(begin()); }
  std::reverse_iterator<const T*> rbegin() const { return std::reverse_iterator<const T*>(end()); }
  std::reverse_iterator<const T*> rend() const { return std::reverse_iterator<const T*>(begin()); }
  T* data() { return data_; }
  const T* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T& front() { return data_[0]; }
  const T& front() const { return data_[0]; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }
  operator std::span<const T>() const { return {data_, size_}; }

  // assign makes the list a copy of items, which may be its own elements.
  void assign(std::span<const T> items, std::pmr::memory_resource& memory) {
    if (items.size() > capacity_) {
      T* fresh = allocate(items.size(), memory);
      copy(fresh, items.data(), items.size());
      release(memory);
      data_ = fresh;
      capacity_ = static_cast<uint32_t>(items.size());
    } else if (!items.empty()) {
      std::memmove(static_cast<void*>(data_), items.data(), items.size() * sizeof(T));
    }
    size_ = static_cast<uint32_t>(items.size());
  }
  // reserve makes room for n elements at least.
  void reserve(size_t n, std::pmr::memory_resource& memory) {
    if (n <= capacity_) return;
    T* fresh = allocate(n, memory);
    copy(fresh, data_, size_);
    release(memory);
    data_ = fresh;
    capacity_ = static_cast<uint32_t>(n);
  }
  // push_back appends item, which may be one of the list's own elements;
  // the room doubles when it runs out.
  void push_back(const T& item, std::pmr::memory_resource& memory) {
    if (size_ == capacity_) {
      const T kept = item;
      reserve(capacity_ == 0 ? 4 : size_t{capacity_} * 2, memory);
      data_[size_++] = kept;
      return;
    }
    data_[size_++] = item;
  }
  void erase(T* first, T* last) {
    if (first == last) return;
    std::memmove(static_cast<void*>(first), last, static_cast<size_t>(end() - last) * sizeof(T));
    size_ -= static_cast<uint32_t>(last - first);
  }
  void erase(T* at) { erase(at, at + 1); }
  void truncate(size_t n) { size_ = static_cast<uint32_t>(n); }
  void clear() { size_ = 0; }

 private:
  static T* allocate(size_t n, std::pmr::memory_resource& memory) {
    return static_cast<T*>(memory.allocate(n * sizeof(T), alignof(T)));
  }
  static void copy(T* to, const T* from, size_t n) {
    if (n != 0) std::memcpy(static_cast<void*>(to), from, n * sizeof(T));
  }
  void release(std::pmr::memory_resource& memory) {
    if (data_ != nullptr) memory.deallocate(data_, size_t{capacity_} * sizeof(T), alignof(T));
  }

  T* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
};

}  // namespace tarnel::xmltree
