// The local HTTP server that makes one interactive session reachable for
// the page in the application window. It listens on 127.0.0.1 at a port the
// system chooses, serves the embedded pages and answers the JSON API under
// "/api/", one session operation (or preferences operation) per request.
//
// Contract:
//   - Every request must name the listener exactly as its Host; API requests
//     must carry the bearer token (which only the window knows, from the
//     page address's fragment) and, when they name an Origin, URL. Refusals
//     are plain text: 403 "invalid host", 401 "unauthorized", 403 "invalid
//     origin", 405 "method not allowed", 404 "404 page not found".
//   - Bodies are limited before they are read (16 MiB for /api/resolve and
//     /api/database, 128 KiB elsewhere) and decoded strictly. A bad body or
//     a failed operation answers 400 with {"Error": message}; the State a
//     failed session operation also returns is not sent.
//   - Pages open in the stored theme: the page's first `<html lang="ru">`
//     becomes `<html lang="ru" data-theme="THEME">`.
//   - Every reply carries no-store caching, nosniff, no referrer and a
//     Content-Security-Policy that allows the server's own origin only.
//   - Done becomes ready exactly once: after the reply of a successful save
//     or of a cancel has been written, when serving stops unexpectedly, or
//     on Close.
//   - GET /api/navigation?since=TOKEN answers with the rows changed since
//     the reply the token names (navigation_delta.h).
//   - Handlers take no lock of their own: the session serialises its
//     operations, and the navigation delta guards what it remembers.
//
// The session is borrowed and must outlive the server.
#pragma once

#include <httplib.h>

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"
#include "interactive/session.h"
#include "ui/navigation_delta.h"
#include "ui/preferences.h"
#include "ui/transport.h"

namespace tarnel::ui {

class Server {
 public:
  // Start uses the user's preferences file (PreferencesPath).
  static Result<std::unique_ptr<Server>> Start(interactive::Session& session);
  // StartWithSettings writes the default preferences when the file is
  // missing; a file that does not load fails the start.
  static Result<std::unique_ptr<Server>> StartWithSettings(interactive::Session& session,
                                                           const std::string& preferencesPath);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  // Destroying a server stops serving; only Close ends the session.
  ~Server() = default;

  // 64 lowercase hexadecimal digits from the system's secure random source.
  const std::string& Token() const { return token_; }
  // "http://127.0.0.1:PORT": the page's origin.
  const std::string& URL() const { return url_; }
  std::shared_future<void> Done() const { return done_; }

  // Close ends the session, the listener and every open connection at once
  // and returns the session's exit code. It may be called again (the same
  // code comes back); never from a request handler.
  int Close();

 private:
  Server(interactive::Session& session, const std::string& preferencesPath);

  httplib::Server::HandlerResponse route(const httplib::Request& req, httplib::Response& res);
  httplib::Server::HandlerResponse api(const httplib::Request& req, httplib::Response& res);
  void page(const httplib::Request& req, httplib::Response& res);
  void readBodyAndPost(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);
  void post(const httplib::Request& req, httplib::Response& res, std::string_view body);
  void finish();

  interactive::Session& session_;
  PreferenceStore preferences_;
  NavigationDelta navigation_;
  const std::string token_;
  std::string address_;  // "127.0.0.1:PORT", the Host every request must name
  std::string url_;
  std::once_flag once_;
  std::promise<void> finished_;
  std::shared_future<void> done_;
  std::mutex closing_;  // serialises Close
  Transport http_;      // last, so that it stops before the rest goes away
};

}  // namespace tarnel::ui
