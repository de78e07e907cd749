/*
 * Turns JSON values into escaped text and reads text back under stricter rules than the library's.
 * ParseJSON decodes first and then passes the same text to RequireUniqueKeys, because the decoded
 * value no longer shows that a key came twice. That second pass feeds parser events to KeyCheck,
 * which builds no value. RequireKnownKeys works on a value already decoded.
 */
#include "base/json.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <vector>

#include "base/quote.h"

namespace tarnel::base {

std::string DumpJSON(const Json& value, int indent) {
  // With the library's default handler, dump would throw on invalid UTF-8.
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
      // Together with the loop's own step this passes all three bytes of the character.
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

// A reader that only looks at keys: the keys seen so far in each object that
// is open, and the first key that came twice.
class KeyCheck final : public nlohmann::json_sax<Json> {
 public:
  const std::optional<std::string>& duplicate() const { return duplicate_; }

  bool start_object(std::size_t) override {
    // Each open object has its own set, so a nested object may reuse a key of the one around it:
    // {"a":{"a":1}} passes.
    open_.emplace_back();
    return true;
  }
  bool key(string_t& key) override {
    if (open_.back().insert(key).second) return true;
    duplicate_ = key;
    return false;
  }
  bool end_object() override {
    open_.pop_back();
    return true;
  }
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  // Ends the pass without recording a duplicate, so a syntax error alone does not make
  // RequireUniqueKeys fail.
  bool parse_error(std::size_t, const std::string&, const Json::exception&) override { return false; }

 private:
  std::vector<std::unordered_set<std::string>> open_;
  std::optional<std::string> duplicate_;
};

}  // namespace

Result<Json> ParseJSON(std::string_view text) {
  Json value;
  try {
    value = Json::parse(text.begin(), text.end());
  } catch (const std::exception& e) {
    return Fail(std::string("json: ") + e.what());
  }
  // Runs only on text that decoded, so malformed text gets the decoder's message.
  if (auto unique = RequireUniqueKeys(text); !unique) return Fail(unique.error());
  return value;
}

Result<void> RequireUniqueKeys(std::string_view text) {
  KeyCheck check;
  // Not strict: the first value is all that counts here.
  Json::sax_parse(text.begin(), text.end(), &check, nlohmann::json::input_format_t::json, false);
  if (check.duplicate()) return Fail("json: duplicate field " + Quote(*check.duplicate()));
  return {};
}

Result<void> RequireKnownKeys(const Json& object, std::initializer_list<std::string_view> keys) {
  if (!object.is_object()) return Fail("json: expected object");
  // Only the object's own keys are compared; nested objects need a call of their own.
  for (const auto& item : object.items()) {
    if (std::find(keys.begin(), keys.end(), item.key()) == keys.end()) {
      return Fail("json: unknown field " + Quote(item.key()));
    }
  }
  return {};
}

}  // namespace tarnel::base
