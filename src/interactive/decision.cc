/*
 * Converts a NodeDecision to JSON and back; decoding refuses unknown keys, while a missing or null
 * field becomes an empty string.
 */
#include "interactive/decision.h"

#include "base/quote.h"

namespace tarnel::interactive {

namespace {

// A missing or null field leaves the value empty; any other type is refused.
Result<void> readString(const base::Json& object, const char* key, std::string& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_string()) return Fail(std::string("json: field ") + base::Quote(key) + " must be a string");
  out = it->get<std::string>();
  return {};
}

}  // namespace

base::Json ToJSON(const NodeDecision& d) {
  base::Json j = base::Json::object();
  j["ID"] = d.ID;
  j["Choice"] = d.Choice;
  j["XML"] = d.XML;
  return j;
}

Result<NodeDecision> DecisionFromJSON(const base::Json& j) {
  if (auto known = base::RequireKnownKeys(j, {"ID", "Choice", "XML"}); !known) return Fail(known.error());
  NodeDecision d;
  // The pointers lead into d, so readString fills it in place. The first field of the wrong type
  // ends the loop with its error, and the partly filled d is dropped.
  for (auto [key, field] : {std::pair{"ID", &d.ID}, {"Choice", &d.Choice}, {"XML", &d.XML}}) {
    if (auto r = readString(j, key, *field); !r) return Fail(r.error());
  }
  return d;
}

}  // namespace tarnel::interactive
