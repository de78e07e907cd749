// The review tree's rows as JSON text, written straight from the rows: the
// whole tree of a large document runs to tens of thousands of rows, and
// building a JSON value of it only to dump and free it again costs more than
// the session's own work. The text is byte for byte what DumpJSON makes of
// the rows' ToJSON values.
#pragma once

#include <string>
#include <vector>

#include "interactive/review.h"

namespace tarnel::ui {

// AppendRowJSON writes one row as a compact JSON object.
void AppendRowJSON(std::string& out, const interactive::TreeRow& row);

// RowListJSON: the rows as a compact JSON array, or null when there are none.
std::string RowListJSON(const std::vector<interactive::TreeRow>& rows);

}  // namespace tarnel::ui
