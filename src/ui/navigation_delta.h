// The incremental form of the navigation reply. Within one comparison the
// review rows keep their IDs and their order, and a decision changes the
// dynamic fields of a handful of them, yet the whole tree of a large
// document runs to tens of megabytes of JSON. So the server remembers the
// last reply it served: a token and its rows (they share what they show
// with the session's, so holding them costs a few pointers each); a page
// that names that token gets only the rows that changed since, with their
// positions. Anything else (no token, a garbled, stale or foreign
// one, rows with other IDs or in another order) gets every row: a wrong
// token costs a full reply, never a wrong tree. Only one page talks to a
// server; two readers taking turns just get full replies.
//
// The reply, compact JSON ending in a newline; lists are null when empty,
// as everywhere in the API, and positions count from 0 in the row list:
//   {"Token":"N","Full":true,"Rows":[every row]}
//   {"Token":"N","Full":false,"Rows":[the changed rows],"Positions":[theirs]}
// A token is a decimal number of at most 20 digits without leading zeros.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interactive/review.h"

namespace tarnel::ui {

class NavigationDelta {
 public:
  // The first reply carries firstToken; each later one the next number, so
  // that a random start makes another server's tokens foreign.
  explicit NavigationDelta(uint64_t firstToken) : next_(firstToken) {}
  NavigationDelta(const NavigationDelta&) = delete;
  NavigationDelta& operator=(const NavigationDelta&) = delete;

  // Reply answers a request whose token is `since` (empty when it has
  // none) with these rows, and remembers them as the last reply served.
  std::string Reply(const std::vector<interactive::TreeRow>& rows, std::string_view since);

 private:
  bool continuesLastReply(std::string_view since, const std::vector<interactive::TreeRow>& rows) const;

  std::mutex mu_;
  // State below is guarded by mu_: the last reply served.
  uint64_t next_;                           // the token of the next reply
  std::optional<uint64_t> served_;          // the last reply's token; none before the first
  std::vector<interactive::TreeRow> last_;  // its rows
};

// ParseToken: the token's number, or nullopt for anything but 1 to 20
// decimal digits without a leading zero that fit 64 bits.
std::optional<uint64_t> ParseToken(std::string_view text);

}  // namespace tarnel::ui
