// Writing a document's bytes piece by piece, so that a large file is not
// held whole in memory once more before it reaches its destination.
#pragma once

#include <functional>
#include <string_view>

#include "base/error.h"
#include "xmltree/document.h"

namespace tarnel::xmltree {

// A Put takes the next piece of output; its error stops the writing.
using Put = std::function<Result<void>(std::string_view piece)>;

// WriteBytesInPieces hands put the bytes that doc.Bytes() returns, in
// order, in pieces of about a mebibyte (an element larger than that is
// split between its parts). It fails as Bytes fails, with the same
// message, or with put's first error; after a failure, what put received
// is no document.
Result<void> WriteBytesInPieces(const Document& doc, const Put& put);

}  // namespace tarnel::xmltree
