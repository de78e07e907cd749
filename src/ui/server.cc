/*
 * Serves the pages and the JSON API of an interactive session over HTTP on the loopback address.
 * Starting prepares the preferences, registers the handlers, binds a port and only then serves,
 * since the request checks compare against the address made from that port. Each request goes
 * through route first, which answers everything itself except an acceptable POST with a body; that
 * one is left to the library, which streams the body into readBodyAndPost. GET and POST handlers
 * share the session, the preferences and the navigation number through a Backend. The end is
 * signalled once through finish, whichever path gets there first.
 */
#include "ui/server.h"

#include <algorithm>
#include <utility>

#include "base/crypto.h"
#include "ui/api.h"
#include "ui/assets.h"
#include "ui/request_checks.h"

namespace tarnel::ui {
namespace {

using httplib::Request;
using httplib::Response;
using Handled = httplib::Server::HandlerResponse;

// Sent by default with every reply. The policy lets scripts and styles come only from the server's
// own origin, so inline ones don't run; a page that needs them must load them as assets.
const httplib::Headers& securityHeaders() {
  static const httplib::Headers headers = {
      {"Cache-Control", "no-store"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
      {"Content-Security-Policy",
       "default-src 'self'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self' data:; "
       "frame-ancestors 'none'; base-uri 'none'; form-action 'none'"},
  };
  return headers;
}

void plainText(Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(message + "\n", "text/plain; charset=utf-8");
}

void send(Response& res, const Reply& reply) {
  res.status = reply.Status;
  res.set_content(reply.Body, "application/json; charset=utf-8");
}

uint64_t randomToken() {
  const std::string bytes = base::RandomBytes(sizeof(uint64_t));
  uint64_t number = 0;
  // The first byte ends up highest: 01 then 02 gives 0x0102. The loop variable is unsigned because
  // a negative char would be sign-extended and overwrite the higher bits with ones.
  for (unsigned char byte : bytes) number = number << 8 | byte;
  return number;
}

// The closing slash counts: "/api" alone is looked up as a page asset.
bool isAPI(const std::string& path) { return path.starts_with("/api/"); }

// The page opens in the stored theme before any script runs. The theme is
// one of the store's valid names, so it needs no escaping.
std::string withTheme(std::string_view page, const std::string& theme) {
  // Only this exact tag is replaced, so a page whose opening tag is written differently comes back
  // unchanged and without a theme.
  std::string text(page);
  constexpr std::string_view kRoot = "<html lang=\"ru\">";
  if (auto at = text.find(kRoot); at != std::string::npos) {
    text.replace(at, kRoot.size(), "<html lang=\"ru\" data-theme=\"" + theme + "\">");
  }
  return text;
}

}  // namespace

// Members are initialised in the order of their declaration, so finished_ has to be declared
// before done_. A promise gives out its future once; sharing it lets several waiters use it. The
// token is 64 hex digits.
Server::Server(interactive::Session& session, const std::string& preferencesPath)
    : session_(session),
      preferences_(preferencesPath),
      navigation_(randomToken()),
      token_(base::Hex(base::RandomBytes(32))),
      done_(finished_.get_future().share()) {}

Result<std::unique_ptr<Server>> Server::Start(interactive::Session& session) {
  auto path = PreferencesPath();
  if (!path) return Fail(path.error());
  return StartWithSettings(session, *path);
}

Result<std::unique_ptr<Server>> Server::StartWithSettings(interactive::Session& session,
                                                          const std::string& preferencesPath) {
  // The handlers below keep the raw pointer, which stays valid when the unique_ptr is moved to the
  // caller, because the object itself doesn't move.
  std::unique_ptr<Server> server(new Server(session, preferencesPath));
  if (auto ensured = server->preferences_.Ensure(); !ensured) return Fail(ensured.error());
  Server* s = server.get();
  s->http_.SetDefaultHeaders(securityHeaders());
  s->http_.set_pre_routing_handler([s](const Request& req, Response& res) {
    const Handled handled = s->route(req, res);
    // A reply given before the body was read leaves the body in the
    // connection, where it must not be taken for the next request.
    if (handled == Handled::Handled && HasBody(req)) Transport::CloseAfterReply(res);
    return handled;
  });
  // Only requests with a body of an accepted length reach these; each path
  // is its own pattern, so that matching stays cheap for any path.
  for (std::string_view path : PostPaths()) {
    s->http_.Post(std::string(path), [s](const Request& req, Response& res, const httplib::ContentReader& reader) {
      s->readBodyAndPost(req, res, reader);
    });
  }
  auto port = s->http_.Bind();
  if (!port) return Fail(port.error());
  // Both strings must be set before Serve, since HostAllowed and OriginAllowed compare each
  // request with them.
  s->address_ = "127.0.0.1:" + std::to_string(*port);
  s->url_ = "http://" + s->address_;
  if (auto serving = s->http_.Serve([s] { s->finish(); }); !serving) return Fail(serving.error());
  return server;
}

int Server::Close() {
  // Concurrent calls run one after another. The session closes first, as its code is the result,
  // and finish comes last so that waiters are released even if no reply has ended the session.
  std::lock_guard lock(closing_);
  const int code = session_.Close();
  http_.Shutdown();
  finish();
  return code;
}

void Server::finish() {
  // Setting a promise twice throws, and finish can be reached from Close, from the callback given
  // to Serve and after a finishing reply.
  std::call_once(once_, [this] { finished_.set_value(); });
}

Handled Server::route(const Request& req, Response& res) {
  // The host is checked before the path is looked at, so pages are covered as well as the API.
  if (!HostAllowed(req, address_)) {
    plainText(res, 403, "invalid host");
    return Handled::Handled;
  }
  if (isAPI(req.path)) return api(req, res);
  page(req, res);
  return Handled::Handled;
}

Handled Server::api(const Request& req, Response& res) {
  if (!TokenAllowed(req, token_)) {
    plainText(res, 401, "unauthorized");
    return Handled::Handled;
  }
  if (!OriginAllowed(req, url_)) {
    plainText(res, 403, "invalid origin");
    return Handled::Handled;
  }
  if (req.method == "GET") {
    if (auto reply = GetRoute(Backend{session_, preferences_, navigation_}, req)) {
      send(res, *reply);
    } else {
      plainText(res, 404, "404 page not found");
    }
    return Handled::Handled;
  }
  if (req.method != "POST") {
    plainText(res, 405, "method not allowed");
    return Handled::Handled;
  }
  // Size is judged before the path, so an oversized body sent to an unknown path gets this error
  // and not a 404.
  if (DeclaredTooLarge(req, BodyLimit(req.path))) {
    send(res, ErrorReply("request body too large"));
    return Handled::Handled;
  }
  const auto paths = PostPaths();
  if (std::find(paths.begin(), paths.end(), req.path) == paths.end()) {
    plainText(res, 404, "404 page not found");
    return Handled::Handled;
  }
  // A body is read by the library, into readBodyAndPost.
  if (HasBody(req)) return Handled::Unhandled;
  post(req, res, "");
  return Handled::Handled;
}

void Server::readBodyAndPost(const Request& req, Response& res, const httplib::ContentReader& reader) {
  const size_t limit = BodyLimit(req.path);
  std::string body;
  bool tooLarge = false;
  const bool read = reader([&](const char* data, size_t length) {
    // Written as a subtraction, which can't wrap because body never grows past limit. With a limit
    // of 131072 and 131000 bytes held, 72 more are accepted and 73 are refused. A chunked body
    // declares no length, so this count is what limits it.
    if (length > limit - body.size()) {
      tooLarge = true;
      return false;
    }
    body.append(data, length);
    return true;
  });
  if (!read) {
    // Part of the body may still be unread in the connection, so it can't be reused for another
    // request. The flag tells a refusal made here from a failed read.
    Transport::CloseAfterReply(res);
    send(res, ErrorReply(tooLarge ? "request body too large" : "request body unreadable"));
    return;
  }
  post(req, res, body);
}

void Server::post(const Request& req, Response& res, std::string_view body) {
  auto reply = PostRoute(Backend{session_, preferences_, navigation_}, req.path, body);
  if (!reply) {
    plainText(res, 404, "404 page not found");
    return;
  }
  send(res, *reply);
  // Passed on to run after the reply, so that whoever waits on done_ doesn't stop the server
  // before the client has its answer.
  if (reply->Finishes) Transport::AfterReply([this] { finish(); });
}

void Server::page(const Request& req, Response& res) {
  std::string name = req.path.substr(1);
  // For "/" the name is empty at this point and is chosen by the session's mode.
  if (req.path == "/") name = session_.Options.StandaloneRules() ? "catalog.html" : "index.html";
  auto asset = FindAsset(name);
  if (!asset) {
    plainText(res, 404, "404 page not found");
    return;
  }
  // Other assets go out as stored, with their length given explicitly, so binary data may contain
  // zero bytes.
  if (name != "index.html" && name != "catalog.html") {
    res.set_content(asset->Data.data(), asset->Data.size(), asset->ContentType.c_str());
    return;
  }
  // Loaded for each page request, so a changed theme shows the next time the page is opened.
  auto preferences = preferences_.Load();
  if (!preferences) {
    plainText(res, 500, preferences.error().message);
    return;
  }
  res.set_content(withTheme(asset->Data, preferences->Theme), "text/html; charset=utf-8");
}

}  // namespace tarnel::ui
