// The three versions of a merged document, always in this order: arrays of
// three hold them at indexes 0, 1 and 2.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "base/error.h"

namespace tarnel::base {

enum class Side : int { Base = 0, Local = 1, Remote = 2 };

inline constexpr std::array<Side, 3> kSides = {Side::Base, Side::Local, Side::Remote};

// Index: the side's place in an array of three.
constexpr size_t Index(Side side) { return static_cast<size_t>(side); }

// SideName: "base", "local" or "remote".
constexpr std::string_view SideName(Side side) {
  constexpr std::string_view kNames[] = {"base", "local", "remote"};
  return kNames[Index(side)];
}

// ParseSide: the side SideName gives name; any other text is an error.
Result<Side> ParseSide(std::string_view name);

}  // namespace tarnel::base
