// The JSON form of the rules types: field names as keys in declaration
// order, empty lists as null; decoding is strict about keys and types.
#include "rules/json.h"

#include <climits>

#include "base/quote.h"

namespace tarnel::rules {

namespace {

using base::Json;

// An empty list becomes null, not an empty array. readList takes null as not given and adds
// nothing, so an empty list survives the round trip.
template <class T>
Json list(const std::vector<T>& items) {
  if (items.empty()) return nullptr;
  Json out = Json::array();
  for (const T& item : items) out.push_back(ToJSON(item));
  return out;
}

// A missing key and an explicit null both count as not given: out keeps the value it had, in the
// decoders below the default of a fresh struct. Other types are an error and are not converted.
Result<void> readString(const Json& object, const char* key, std::string& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_string()) return Fail(std::string("json: field ") + base::Quote(key) + " must be a string");
  out = it->get<std::string>();
  return {};
}

// Treats missing and null as readString does. Numbers and strings are no substitute: 1 and "true"
// are both rejected.
Result<void> readBool(const Json& object, const char* key, bool& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_boolean()) return Fail(std::string("json: field ") + base::Quote(key) + " must be a boolean");
  out = it->get<bool>();
  return {};
}

// decode turns one item into a T or an error. Items are appended as they succeed, and the first
// failure is returned unchanged with the earlier items left in out, so the callers return the
// error and drop the half-filled object.
template <class T, class Decode>
Result<void> readList(const Json& object, const char* key, std::vector<T>& out, Decode decode) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_array()) return Fail(std::string("json: field ") + base::Quote(key) + " must be a list");
  for (const Json& item : *it) {
    auto value = decode(item);
    if (!value) return Fail(value.error());
    out.push_back(std::move(*value));
  }
  return {};
}

// Runs every step in order and stops at the first failure.
template <class... Steps>
Result<void> all(Steps&&... steps) {
  // Starts as success and is overwritten by each step, so after the fold stops it holds the
  // failure that stopped it. The steps are passed as lambdas because plain calls would all be
  // evaluated before this function starts.
  Result<void> r;
  ((r = steps(), r.has_value()) && ...);
  return r;
}

// The key list, the read steps and ToJSON for Field name the same four keys. A new field belongs
// in all three: left out of the list it is rejected, left out of the steps it is silently dropped.
Result<Field> fieldFromJSON(const Json& j) {
  if (auto r = base::RequireKnownKeys(j, {"Name", "Namespace", "Lexical", "TrimSpace"}); !r) return Fail(r.error());
  Field f;
  auto r =
      all([&] { return readString(j, "Name", f.Name); }, [&] { return readString(j, "Namespace", f.Namespace); },
          [&] { return readBool(j, "Lexical", f.Lexical); }, [&] { return readBool(j, "TrimSpace", f.TrimSpace); });
  if (!r) return Fail(r.error());
  return f;
}

// Both lists hold Field values, so one decoder serves them, and a bad key in one entry fails the
// whole element.
Result<KnownElement> knownElementFromJSON(const Json& j) {
  if (auto r = base::RequireKnownKeys(j, {"Name", "Namespace", "Attributes", "Elements"}); !r) return Fail(r.error());
  KnownElement k;
  auto r = all([&] { return readString(j, "Name", k.Name); }, [&] { return readString(j, "Namespace", k.Namespace); },
               [&] { return readList(j, "Attributes", k.Attributes, fieldFromJSON); },
               [&] { return readList(j, "Elements", k.Elements, fieldFromJSON); });
  if (!r) return Fail(r.error());
  return k;
}

// An error deep in a rule or known element comes up through readList and fails the profile.
Result<Profile> profileFromJSON(const Json& j) {
  if (auto r = base::RequireKnownKeys(j, {"Root", "Namespace", "Rules", "KnownElements"}); !r) return Fail(r.error());
  Profile p;
  auto r = all([&] { return readString(j, "Root", p.Root); }, [&] { return readString(j, "Namespace", p.Namespace); },
               [&] { return readList(j, "Rules", p.Rules, RuleFromJSON); },
               [&] { return readList(j, "KnownElements", p.KnownElements, knownElementFromJSON); });
  if (!r) return Fail(r.error());
  return p;
}

}  // namespace

// Empty strings and false flags are written out as well, so a field has the same four keys
// whatever its values.
Json ToJSON(const Field& f) {
  Json j = Json::object();
  j["Name"] = f.Name;
  j["Namespace"] = f.Namespace;
  j["Lexical"] = f.Lexical;
  j["TrimSpace"] = f.TrimSpace;
  return j;
}

Json ToJSON(const KnownElement& k) {
  Json j = Json::object();
  j["Name"] = k.Name;
  j["Namespace"] = k.Namespace;
  j["Attributes"] = list(k.Attributes);
  j["Elements"] = list(k.Elements);
  return j;
}

Json ToJSON(const Rule& r) {
  Json j = Json::object();
  j["Path"] = r.Path;
  j["Selector"] = r.Selector;
  j["TrimSpace"] = r.TrimSpace;
  j["NoInherit"] = r.NoInherit;
  j["AllowDeleteAdd"] = r.AllowDeleteAdd;
  j["Mode"] = r.Mode;
  j["Order"] = r.Order;
  // RuleFromJSON accepts a rule without this key and leaves the member as constructed.
  if (!r.ConfiguredOrder.empty()) j["ConfiguredOrder"] = r.ConfiguredOrder;
  j["Origin"] = r.Origin;
  j["Fields"] = list(r.Fields);
  return j;
}

Json ToJSON(const Profile& p) {
  Json j = Json::object();
  j["Root"] = p.Root;
  j["Namespace"] = p.Namespace;
  j["Rules"] = list(p.Rules);
  j["KnownElements"] = list(p.KnownElements);
  return j;
}

Json ToJSON(const Database& db) {
  // Both names are written empty whatever the database holds; DatabaseFromJSON accepts the object
  // and discards it.
  Json name = Json::object();
  name["Space"] = "";
  name["Local"] = "";
  Json j = Json::object();
  j["XMLName"] = std::move(name);
  j["Version"] = db.Version;
  j["Profiles"] = list(db.Profiles);
  return j;
}

// Checks key names and value types only. An unknown Mode decodes without error and shows up later,
// when Key fails with "invalid rule mode".
Result<Rule> RuleFromJSON(const Json& j) {
  if (auto r = base::RequireKnownKeys(j, {"Path", "Selector", "TrimSpace", "NoInherit", "AllowDeleteAdd", "Mode",
                                          "Order", "ConfiguredOrder", "Origin", "Fields"});
      !r) {
    return Fail(r.error());
  }
  Rule rule;
  auto r =
      all([&] { return readString(j, "Path", rule.Path); }, [&] { return readString(j, "Selector", rule.Selector); },
          [&] { return readBool(j, "TrimSpace", rule.TrimSpace); },
          [&] { return readBool(j, "NoInherit", rule.NoInherit); },
          [&] { return readBool(j, "AllowDeleteAdd", rule.AllowDeleteAdd); },
          [&] { return readString(j, "Mode", rule.Mode); }, [&] { return readString(j, "Order", rule.Order); },
          [&] { return readString(j, "ConfiguredOrder", rule.ConfiguredOrder); },
          [&] { return readString(j, "Origin", rule.Origin); },
          [&] { return readList(j, "Fields", rule.Fields, fieldFromJSON); });
  if (!r) return Fail(r.error());
  return rule;
}

Result<Database> DatabaseFromJSON(const Json& j) {
  if (auto r = base::RequireKnownKeys(j, {"XMLName", "Version", "Profiles"}); !r) return Fail(r.error());
  Database db;
  // XMLName carries no meaning; only its shape is checked.
  if (auto it = j.find("XMLName"); it != j.end() && !it->is_null()) {
    if (auto r = base::RequireKnownKeys(*it, {"Space", "Local"}); !r) return Fail(r.error());
    // Takes both names only so that readString can reject a value that is not a string.
    std::string ignored;
    if (auto r = readString(*it, "Space", ignored); !r) return Fail(r.error());
    if (auto r = readString(*it, "Local", ignored); !r) return Fail(r.error());
  }
  if (auto it = j.find("Version"); it != j.end() && !it->is_null()) {
    // Unsigned values are compared as unsigned, because reading a very large one as int64_t would
    // turn it negative: 18446744073709551615 would become -1 and pass. With a 32-bit int,
    // 2147483647 fits and 2147483648 does not; 1.0 fails as a floating-point number.
    const bool fits = it->is_number_integer() &&
                      (it->is_number_unsigned() ? it->get<uint64_t>() <= INT_MAX
                                                : it->get<int64_t>() >= INT_MIN && it->get<int64_t>() <= INT_MAX);
    if (!fits) return Fail("json: field \"Version\" must be an integer");
    // The range check above makes this cast lossless. Without a Version the default stays.
    db.Version = static_cast<int>(it->get<int64_t>());
  }
  if (auto r = readList(j, "Profiles", db.Profiles, profileFromJSON); !r) return Fail(r.error());
  return db;
}

}  // namespace tarnel::rules
