/*
 * DumpJSON lets the library produce the text, then copies it once more to replace a few characters
 * with escapes. ParseJSON turns the library's exceptions into failed Results, so callers test a
 * value instead of catching. RequireKnownKeys works on an already parsed value and stops at the
 * first key outside the given list.
 */
#include "base/json.h"

#include <algorithm>

#include "base/quote.h"

namespace tarnel::base {

std::string DumpJSON(const Json& value, int indent) {
  const std::string raw = value.dump(indent, ' ', false, Json::error_handler_t::replace);
  std::string out;
  out.reserve(raw.size());
  // These characters can only occur inside strings, so escaping them after
  // the fact is safe.
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < raw.size() && raw[i + 1] == '\x80' &&
               (raw[i + 2] == '\xA8' || raw[i + 2] == '\xA9')) {
      out += raw[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      // U+2028 is the bytes E2 80 A8 and U+2029 is E2 80 A9; skipping two here plus the loop's own
      // step passes all three.
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

Result<Json> ParseJSON(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const std::exception& e) {
    return Fail(std::string("json: ") + e.what());
  }
}

Result<void> RequireKnownKeys(const Json& object, std::initializer_list<std::string_view> keys) {
  if (!object.is_object()) return Fail("json: expected object");
  for (const auto& item : object.items()) {
    if (std::find(keys.begin(), keys.end(), item.key()) == keys.end()) {
      return Fail("json: unknown field " + Quote(item.key()));
    }
  }
  return {};
}

}  // namespace tarnel::base
