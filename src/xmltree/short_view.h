// ShortView is a string_view of at most 4 GiB in 12 bytes aligned to 4, so
// that two of them and a node's 32-bit fields pack without padding. It
// converts to and from std::string_view both ways.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarnel::xmltree {

class [[gnu::packed, gnu::aligned(4)]] ShortView {
 public:
  ShortView() = default;
  // Implicit both ways, so that it reads and is set as a string_view. It
  // holds the text of a tag of a document under 4 GiB (the parser refuses
  // larger input), or of an edit made for one.
  ShortView(std::string_view v) : data_(v.data()), size_(static_cast<uint32_t>(v.size())) {}
  ShortView(const char* literal) : ShortView(std::string_view(literal)) {}
  operator std::string_view() const { return {data_, size_}; }

  const char* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool ends_with(std::string_view suffix) const { return std::string_view(*this).ends_with(suffix); }
  bool ends_with(char c) const { return std::string_view(*this).ends_with(c); }

  friend bool operator==(ShortView a, ShortView b) { return std::string_view(a) == std::string_view(b); }
  friend bool operator==(ShortView a, std::string_view b) { return std::string_view(a) == b; }
  friend bool operator==(ShortView a, const char* b) { return std::string_view(a) == b; }

 private:
  const char* data_ = nullptr;
  uint32_t size_ = 0;
};

}  // namespace tarnel::xmltree
