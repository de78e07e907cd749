// Request bodies of the API are read strictly: exactly one JSON value, with
// nothing but white space after it.
#pragma once

#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace tarnel::ui {

// DecodeBody decodes the one JSON value of body. An empty body or a syntax
// error fails with the decoder's message; a second value, or anything else
// after the first, with "expected a single JSON value"; a key given twice in
// one object with `json: duplicate field "k"`. Unknown keys are refused by
// the decoders of the target types.
Result<base::Json> DecodeBody(std::string_view body);

}  // namespace tarnel::ui
