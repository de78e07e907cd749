/*
 * Turns API requests into calls on the session and the preferences store, and their outcomes into
 * JSON replies. GetRoute compares the path step by step, while PostRoute looks it up in a table of
 * handlers; both give nullopt for a path they do not know and leave that case to the caller. A
 * handler that reads a body decodes and checks it completely before it touches the backend, and
 * the first failure ends the request with ErrorReply. Successful replies carry status 200, and
 * those of save and cancel also set Finishes.
 */
#include "ui/api.h"

#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "base/json.h"
#include "interactive/decision.h"
#include "prepare/preview.h"
#include "rules/json.h"
#include "ui/json_body.h"
#include "ui/row_json.h"

namespace tarnel::ui {
namespace {

using base::Json;
using interactive::State;
using StateAndError = std::pair<State, std::optional<base::Error>>;

Reply valueReply(const Json& value) { return Reply{200, base::DumpJSON(value) + "\n"}; }

// When the error is set, only its message is sent and the state beside it is dropped. The overload
// below serves calls that return either a state or an error, so handlers can pass on both kinds of
// outcome unchanged.
Reply stateReply(const StateAndError& outcome) {
  if (outcome.second) return ErrorReply(outcome.second->message);
  return valueReply(interactive::ToJSON(outcome.first));
}

Reply stateReply(const Result<State>& outcome) {
  if (!outcome) return ErrorReply(outcome.error().message);
  return valueReply(interactive::ToJSON(*outcome));
}

// An empty list travels as null, as everywhere in the API.
template <class T>
Reply listReply(const Result<std::vector<T>>& outcome) {
  if (!outcome) return ErrorReply(outcome.error().message);
  if (outcome->empty()) return valueReply(Json(nullptr));
  Json list = Json::array();
  for (const auto& item : *outcome) list.push_back(interactive::ToJSON(item));
  return valueReply(list);
}

// The review tree's rows, written without a JSON value in between.
Reply rowsReply(const Result<std::vector<interactive::TreeRow>>& outcome) {
  if (!outcome) return ErrorReply(outcome.error().message);
  // RowListJSON yields the text directly, so the line feed that valueReply would add is appended
  // here.
  std::string body = RowListJSON(*outcome);
  body += '\n';
  return Reply{200, std::move(body)};
}

// The incremental form: what changed since the reply the page names.
Reply navigationReply(const Backend& b, const httplib::Request& req) {
  auto rows = b.Session.Navigation();
  if (!rows) return ErrorReply(rows.error().message);
  // The session supplies the full rows each time; b.Navigation works out the reply from them and
  // the "since" value. Its text becomes the body as it is, without an added line feed.
  return Reply{200, b.Navigation.Reply(*rows, req.get_param_value("since"))};
}

// A member that is missing or null keeps the type's empty value.
Result<std::string> stringMember(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::string();
  if (!it->is_string()) return Fail(std::string("json: ") + key + " must be a string");
  return it->get<std::string>();
}

Result<rules::Rule> ruleMember(const Json& object, const char* key) {
  auto it = object.find(key);
  // A missing rule is read as an empty object, so RuleFromJSON alone decides which values it gets
  // or whether it is refused.
  if (it == object.end() || it->is_null()) return rules::RuleFromJSON(Json::object());
  return rules::RuleFromJSON(*it);
}

Result<std::optional<rules::Database>> databaseMember(const Json& object, const char* key) {
  auto it = object.find(key);
  // The empty optional tells the session that no database was sent, which differs from sending one
  // without profiles.
  if (it == object.end() || it->is_null()) return std::optional<rules::Database>();
  auto db = rules::DatabaseFromJSON(*it);
  if (!db) return Fail(db.error());
  return std::optional<rules::Database>(std::move(*db));
}

// decodeObject: the body's one value, an object with no keys but these.
Result<Json> decodeObject(std::string_view body, std::initializer_list<std::string_view> keys) {
  auto value = DecodeBody(body);
  if (!value) return value;
  // Refusing unknown keys makes a misspelled "Revison" an error; otherwise it would pass as a
  // missing revision and be read as an empty string.
  if (auto known = base::RequireKnownKeys(*value, keys); !known) return Fail(known.error());
  return value;
}

// The whole body is the decision, without a surrounding object, so decodeObject and its key list
// are not used.
Reply resolve(const Backend& b, std::string_view body) {
  auto value = DecodeBody(body);
  if (!value) return ErrorReply(value.error().message);
  auto decision = interactive::DecisionFromJSON(*value);
  if (!decision) return ErrorReply(decision.error().message);
  return stateReply(b.Session.Resolve(*decision));
}

Reply saveRule(const Backend& b, std::string_view body) {
  auto request = decodeObject(body, {"Rule", "Revision"});
  if (!request) return ErrorReply(request.error().message);
  auto rule = ruleMember(*request, "Rule");
  if (!rule) return ErrorReply(rule.error().message);
  auto revision = stringMember(*request, "Revision");
  if (!revision) return ErrorReply(revision.error().message);
  // SaveRule takes the revision first, whereas SaveDatabase takes it last.
  return stateReply(b.Session.SaveRule(*revision, *rule));
}

Reply preview(const Backend& b, std::string_view body) {
  auto value = DecodeBody(body);
  if (!value) return ErrorReply(value.error().message);
  // The body is the rule itself here, while saveRule expects it under "Rule".
  auto rule = rules::RuleFromJSON(*value);
  if (!rule) return ErrorReply(rule.error().message);
  auto outcome = b.Session.Preview(*rule);
  if (!outcome) return ErrorReply(outcome.error().message);
  return valueReply(prepare::ToJSON(*outcome));
}

Reply saveDatabase(const Backend& b, std::string_view body) {
  auto request = decodeObject(body, {"Database", "Revision"});
  if (!request) return ErrorReply(request.error().message);
  auto database = databaseMember(*request, "Database");
  if (!database) return ErrorReply(database.error().message);
  auto revision = stringMember(*request, "Revision");
  if (!revision) return ErrorReply(revision.error().message);
  return stateReply(b.Session.SaveDatabase(*database, *revision));
}

// Missing and null both mean false. Other types are refused rather than converted, so 1 or the
// string "true" is an error.
Result<bool> boolMember(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return false;
  if (!it->is_boolean()) return Fail(std::string("json: ") + key + " must be a boolean");
  return it->get<bool>();
}

// Optional: Keep saves although an input changed on disk since it was
// read; Path saves to another file ("Сохранить как…"), which Replace lets
// replace an existing one.
Reply save(const Backend& b, std::string_view body) {
  auto request = decodeObject(body, {"Choice", "Keep", "Path", "Replace"});
  if (!request) return ErrorReply(request.error().message);
  auto choice = stringMember(*request, "Choice");
  if (!choice) return ErrorReply(choice.error().message);
  auto keep = boolMember(*request, "Keep");
  if (!keep) return ErrorReply(keep.error().message);
  auto replace = boolMember(*request, "Replace");
  if (!replace) return ErrorReply(replace.error().message);
  // Presence decides, not content: an empty "Path" string still goes to SaveAs, while null or no
  // "Path" selects Save. The test is needed because stringMember returns an empty string in all of
  // these cases.
  const bool elsewhere = request->contains("Path") && !(*request)["Path"].is_null();
  auto path = stringMember(*request, "Path");
  if (!path) return ErrorReply(path.error().message);
  // Replace reaches only SaveAs; in a plain save it is checked for its type and then has no
  // effect.
  auto saved = elsewhere ? b.Session.SaveAs(*path, *choice, *keep, *replace) : b.Session.Save(*choice, *keep);
  if (!saved) return ErrorReply(saved.error().message);
  Json reply = Json::object();
  reply["Saved"] = true;
  Reply r = valueReply(reply);
  // A failed save has already returned above, so the flag is set only after the session reported
  // success.
  r.Finishes = true;
  return r;
}

Reply cancel(const Backend& b, std::string_view) {
  // The session is closed before the reply is built, and the reply does not depend on any result
  // of closing.
  b.Session.Close();
  Json reply = Json::object();
  reply["Cancelled"] = true;
  Reply r = valueReply(reply);
  r.Finishes = true;
  return r;
}

// The keys match those that updatePreferences accepts, so a page can send back an object it
// received.
Json preferencesJSON(const Preferences& p) {
  Json j = Json::object();
  j["Theme"] = p.Theme;
  j["SidebarWidth"] = p.SidebarWidth;
  return j;
}

// Loading and updating share this form, so the answer to an update has the same shape as that of
// GET /api/settings.
Reply preferencesReply(const Result<Preferences>& outcome) {
  if (!outcome) return ErrorReply(outcome.error().message);
  return valueReply(preferencesJSON(*outcome));
}

// An absent member, or null, leaves the stored value as it is.
Result<PreferencesPatch> patchFrom(const Json& request) {
  // Members left unset in the patch mark what the request did not mention; a null cannot be used
  // to clear a stored value.
  PreferencesPatch patch;
  if (auto it = request.find("Theme"); it != request.end() && !it->is_null()) {
    if (!it->is_string()) return Fail("json: Theme must be a string");
    patch.Theme = it->get<std::string>();
  }
  if (auto it = request.find("SidebarWidth"); it != request.end() && !it->is_null()) {
    // The range is tested before get<int>, which would narrow silently: 2147483648 is refused
    // instead of turning into another width. The type test comes first, so the comparisons only
    // see whole numbers.
    if (!it->is_number_integer() || *it < std::numeric_limits<int>::min() || *it > std::numeric_limits<int>::max()) {
      return Fail("json: SidebarWidth must be a whole number");
    }
    patch.SidebarWidth = it->get<int>();
  }
  return patch;
}

Reply updatePreferences(const Backend& b, std::string_view body) {
  auto request = decodeObject(body, {"Theme", "SidebarWidth"});
  if (!request) return ErrorReply(request.error().message);
  auto patch = patchFrom(*request);
  if (!patch) return ErrorReply(patch.error().message);
  return preferencesReply(b.Preferences.Update(*patch));
}

using PostHandler = Reply (*)(const Backend&, std::string_view body);

// The bodies of compare, compare-text, reload, reread, undo, redo and cancel carry nothing.
const std::map<std::string_view, PostHandler>& postRoutes() {
  // Built once, on the first call, and shared from then on. The keys are views of string literals,
  // which live as long as the program. The lambdas capture nothing, which is what lets them
  // convert to the plain function pointer PostHandler. A new POST path needs only an entry here,
  // since PostRoute and PostPaths both read this table.
  static const std::map<std::string_view, PostHandler> routes = {
      {"/api/compare", [](const Backend& b, std::string_view) { return stateReply(b.Session.Compare()); }},
      {"/api/compare-text", [](const Backend& b, std::string_view) { return stateReply(b.Session.CompareAsText()); }},
      {"/api/reload", [](const Backend& b, std::string_view) { return stateReply(b.Session.Reload()); }},
      {"/api/reread", [](const Backend& b, std::string_view) { return stateReply(b.Session.Reread()); }},
      {"/api/undo", [](const Backend& b, std::string_view) { return stateReply(b.Session.Undo()); }},
      {"/api/redo", [](const Backend& b, std::string_view) { return stateReply(b.Session.Redo()); }},
      {"/api/resolve", resolve},
      {"/api/rule", saveRule},
      {"/api/preview", preview},
      {"/api/database", saveDatabase},
      {"/api/save", save},
      {"/api/cancel", cancel},
      {"/api/settings", updatePreferences},
  };
  return routes;
}

}  // namespace

// Failures of decoding and of the backend both end up here, so a client sees status 400 for either
// and can tell them apart only by the "Error" text.
Reply ErrorReply(std::string_view message) {
  Json error = Json::object();
  error["Error"] = std::string(message);
  return Reply{400, base::DumpJSON(error) + "\n"};
}

std::optional<Reply> GetRoute(const Backend& backend, const httplib::Request& req) {
  interactive::Session& session = backend.Session;
  const std::string& path = req.path;
  if (path == "/api/state") {
    // The state arrives as finished JSON text and is moved into the body, so it passes through
    // neither ToJSON nor DumpJSON here.
    auto state = session.MarshaledState();
    if (!state) return ErrorReply(state.error().message);
    return Reply{200, std::move(*state)};
  }
  // A request without "parent" passes an empty string to Tree, since get_param_value returns one
  // for a missing parameter.
  if (path == "/api/tree") return rowsReply(session.Tree(req.get_param_value("parent")));
  if (path == "/api/navigation") {
    // The presence of "since" selects the incremental form, even when its value is empty; without
    // it the page gets the full list of rows.
    return req.has_param("since") ? navigationReply(backend, req) : rowsReply(session.Navigation());
  }
  if (path == "/api/node") {
    auto detail = session.Node(req.get_param_value("id"));
    if (!detail) return ErrorReply(detail.error().message);
    return valueReply(interactive::ToJSON(*detail));
  }
  if (path == "/api/changed") {
    Json reply = Json::object();
    reply["Changed"] = session.ChangedOnDisk();
    return valueReply(reply);
  }
  if (path == "/api/samples") return listReply(session.Samples(req.get_param_value("path")));
  if (path == "/api/settings") return preferencesReply(backend.Preferences.Load());
  return std::nullopt;
}

std::optional<Reply> PostRoute(const Backend& backend, std::string_view path, std::string_view body) {
  // The match is exact, so a path with a trailing slash is not found. Comparing with end() from a
  // second call is valid because postRoutes returns the same map each time.
  auto it = postRoutes().find(path);
  if (it == postRoutes().end()) return std::nullopt;
  return it->second(backend, body);
}

// The paths come out in the map's sorted order, starting with /api/cancel, not in the order of the
// table. The views refer to string literals and stay valid after the vector is gone.
std::vector<std::string_view> PostPaths() {
  std::vector<std::string_view> paths;
  for (const auto& [path, handler] : postRoutes()) paths.push_back(path);
  return paths;
}

}  // namespace tarnel::ui
