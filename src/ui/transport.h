// The HTTP transport under the local server: cpp-httplib parses requests and
// routes them, while the connections are handled here, because the library's
// own handling cannot bound what a slow or hostile client holds:
//   - a request's header must arrive whole within kHeaderDeadline, counted
//     from the accept for a connection's first request and from the first
//     byte for the following ones, however slowly it trickles in (the
//     library's read timeout bounds each read only); one that misses it is
//     answered with a 400 and the connection closed with it, however much
//     the client still sends;
//   - a connection waits at most kIdleTimeout for its next request;
//   - every connection is served on a thread of its own, so idle connections
//     never hold back a well-behaved client;
//   - a reply sent before the request's body was read (a refused request)
//     closes the connection, instead of the leftover body being parsed as
//     the next request (CloseAfterReply);
//   - work that must follow a reply the client already has runs after it
//     was written (AfterReply);
//   - Shutdown ends the listener and every open connection at once.
//
// Handlers run on the thread of the connection they answer. CloseAfterReply
// and AfterReply act on the connection served by the calling thread.
#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "base/error.h"

namespace tarnel::ui {

class ConnectionThreads;

inline constexpr std::chrono::seconds kHeaderDeadline{5};
inline constexpr std::chrono::seconds kIdleTimeout{30};

class Transport : public httplib::Server {
 public:
  Transport();
  ~Transport() override;

  // Bind listens on 127.0.0.1 at a port the system chooses and returns it.
  Result<int> Bind();

  // Serve starts serving the bound listener on a thread of its own.
  // onUnexpectedEnd runs (on that thread) when serving stops without
  // Shutdown having been asked.
  // An error when no thread can be had.
  Result<void> Serve(std::function<void()> onUnexpectedEnd);

  // Shutdown closes the listener and every open connection and waits for
  // the serving threads. Harmless when repeated; one caller at a time, and
  // never from a handler.
  void Shutdown();

  // SetDefaultHeaders gives every reply these headers: the library's, and
  // the transport's own (the 400 for a late header).
  void SetDefaultHeaders(httplib::Headers headers);

  static void CloseAfterReply(httplib::Response& res);
  static void AfterReply(std::function<void()> action);

 private:
  bool process_and_close_socket(socket_t sock) override;
  struct Connection;
  void serve(Connection& connection);
  bool track(int fd);
  void untrack(int fd);

  // The connection the calling thread serves; null on other threads.
  static thread_local Connection* serving_;

  httplib::Headers defaultHeaders_;  // set before serving, then only read
  std::thread listening_;
  std::unique_ptr<ConnectionThreads> threads_;

  std::mutex mu_;
  // Guarded by mu_.
  std::set<int> open_;  // connections being served
  bool shuttingDown_ = false;
};

}  // namespace tarnel::ui
