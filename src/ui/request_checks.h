// The checks every request to the local server passes before it reaches the
// session: it must name the listener exactly as its Host (which defeats
// other names that resolve to the loopback address), API requests must
// carry the window's bearer token and come from the server's own origin
// when they name one, and a body is limited before it is read.
//
// A header the check relies on must appear exactly once: the library keeps
// duplicates and answers the first, so a second one would go unseen.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <string_view>

namespace tarnel::ui {

// HostAllowed: the only Host header equals address ("127.0.0.1:PORT").
bool HostAllowed(const httplib::Request& req, std::string_view address);

// TokenAllowed: the only Authorization header is "Bearer " followed by the
// token, compared in a time that does not depend on where they differ.
bool TokenAllowed(const httplib::Request& req, std::string_view token);

// OriginAllowed: there is no Origin header, or exactly one equal to url.
bool OriginAllowed(const httplib::Request& req, std::string_view url);

// BodyLimit: the largest body accepted on an API path: 16 MiB where a whole
// document travels (a node's XML, the rules database), 128 KiB elsewhere.
std::size_t BodyLimit(std::string_view path);

// HasBody: the request announces a body (a length other than 0, or a
// transfer coding).
bool HasBody(const httplib::Request& req);

// DeclaredTooLarge: the request's Content-Length is over limit, unreadable
// or given twice, so the body is refused unread.
bool DeclaredTooLarge(const httplib::Request& req, std::size_t limit);

}  // namespace tarnel::ui
