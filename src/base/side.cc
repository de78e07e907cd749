/*
 * Finds a side by exact, case-sensitive comparison with SideName, so both directions share one
 * table.
 */
#include "base/side.h"

#include <string>

#include "base/quote.h"

namespace tarnel::base {

Result<Side> ParseSide(std::string_view name) {
  for (Side side : kSides) {
    if (SideName(side) == name) return side;
  }
  return Fail("неизвестная версия " + Quote(name));
}

}  // namespace tarnel::base
