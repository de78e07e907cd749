// Small text helpers shared by every package.
#pragma once

#include <string_view>

namespace tarnel::base {

// IsASCIISpace: space, tab, line feed, carriage return, vertical tab or
// form feed. XML white space is the first four; the other two cannot occur
// in a well-formed document, so trimming them too changes no XML value.
constexpr bool IsASCIISpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// TrimSpace drops ASCII white space from both ends of s.
constexpr std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && IsASCIISpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsASCIISpace(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace tarnel::base
