// The JSON API over the session: one session operation (or preferences
// operation) per route. Bodies
// arrive already limited in size; they are decoded strictly here, and every
// reply is a JSON value written with "<", ">" and "&" escaped, followed by a
// newline (except the State of GET /api/state, sent as the session encoded
// it). A failed decoding or operation is a 400 reply {"Error": message}.
#pragma once

#include <httplib.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interactive/session.h"
#include "ui/navigation_delta.h"
#include "ui/preferences.h"

namespace tarnel::ui {

struct Reply {
  int Status = 200;
  std::string Body;
  bool Finishes = false;  // the session is finished once this reply is out
};

// What the routes work on; all borrowed.
struct Backend {
  interactive::Session& Session;
  PreferenceStore& Preferences;
  NavigationDelta& Navigation;  // what the last navigation reply held
};

// GetRoute answers a GET of an API path; nullopt when there is no such route.
// GET /api/navigation answers every row as a plain list; with a "since"
// parameter, even an empty one, it answers in the incremental form
// (navigation_delta.h).
std::optional<Reply> GetRoute(const Backend& backend, const httplib::Request& req);

// PostRoute answers a POST of an API path with its body; nullopt when there
// is no such route.
std::optional<Reply> PostRoute(const Backend& backend, std::string_view path, std::string_view body);

// PostPaths: the paths PostRoute answers.
std::vector<std::string_view> PostPaths();

// ErrorReply: status 400 with {"Error": message}.
Reply ErrorReply(std::string_view message);

}  // namespace tarnel::ui
