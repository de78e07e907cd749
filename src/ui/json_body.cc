#include "ui/json_body.h"

#include <sstream>
#include <string>

namespace tarnel::ui {

Result<base::Json> DecodeBody(std::string_view body) {
  // Reading from a stream stops after the first value, where decoding the
  // whole text would only say that something follows it.
  std::istringstream in{std::string(body)};
  base::Json value;
  try {
    in >> value;
  } catch (const std::exception& e) {
    return Fail(std::string("json: ") + e.what());
  }
  for (int c = in.get(); c != std::char_traits<char>::eof(); c = in.get()) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return Fail("expected a single JSON value");
  }
  if (auto unique = base::RequireUniqueKeys(body); !unique) return Fail(unique.error());
  return value;
}

}  // namespace tarnel::ui
