#include "ui/transport.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace tarnel::ui {

using Clock = std::chrono::steady_clock;

struct Transport::Connection {
  int fd;
  bool closeAfterReply = false;
  std::vector<std::function<void()>> afterReply;
};

thread_local Transport::Connection* Transport::serving_ = nullptr;

// The threads of the connections being served. They are the transport's,
// not the library's task queue's: that queue is shut down as soon as
// accepting ends, and waiting there for open connections would hold back
// the report of an unexpected end until every client has gone.
class ConnectionThreads {
 public:
  void Start(std::function<void()> fn) {
    {
      std::lock_guard lock(mu_);
      joinFinished();
      auto done = std::make_shared<std::atomic<bool>>(false);
      try {
        workers_.push_back(Worker{std::thread([fn, done] {
                                    serve(fn);
                                    done->store(true);
                                  }),
                                  done});
        return;
      } catch (const std::system_error&) {
      } catch (const std::bad_alloc&) {
      }
    }
    // No thread to be had: serve the connection here rather than drop its
    // socket; accepting waits meanwhile.
    serve(fn);
  }

  void JoinAll() {
    std::vector<Worker> all;
    {
      std::lock_guard lock(mu_);
      all.swap(workers_);
    }
    for (auto& w : all) w.thread.join();
  }

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  // serve runs one connection. Memory that runs out while a request is read
  // or answered outside a handler (the handlers' own failures become error
  // replies) ends that connection, never the process and its session.
  static void serve(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const std::bad_alloc&) {
    }
  }

  void joinFinished() {
    std::erase_if(workers_, [](Worker& w) {
      if (!w.done->load()) return false;
      w.thread.join();
      return true;
    });
  }

  std::mutex mu_;
  std::vector<Worker> workers_;  // guarded by mu_
};

namespace {

// Waits until fd is ready for events or the timeout passes; false on
// timeout or error. Interrupted waits resume with the time that is left.
bool waitFor(int fd, short events, Clock::duration timeout) {
  const auto end = Clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

void addressOf(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  const int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                      : ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  if (rc != 0) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    port = ntohs(in->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* in = reinterpret_cast<const sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
    port = ntohs(in->sin6_port);
  }
  ip = text;
}

// The answer to a header that missed its deadline; the connection ends with
// it, whatever the client still sends.
std::string lateHeaderReply(const httplib::Headers& headers) {
  std::string reply = "HTTP/1.1 400 Bad Request\r\n";
  for (const auto& [name, value] : headers) reply += name + ": " + value + "\r\n";
  return reply + "Connection: close\r\nContent-Length: 0\r\n\r\n";
}

// A connection's byte stream as the library reads and writes it. While a
// header deadline is set, no read waits past it. Once a read has run into
// the deadline the request is over: the library's own answer (a 400 that
// offers to keep the connection, or none when the request line was cut) is
// dropped, and the transport answers with AnswerLateHeader.
class DeadlineStream : public httplib::Stream {
 public:
  DeadlineStream(int fd, Clock::duration readTimeout, Clock::duration writeTimeout)
      : fd_(fd), readTimeout_(readTimeout), writeTimeout_(writeTimeout) {}

  void SetHeaderDeadline(Clock::time_point deadline) { deadline_ = deadline; }
  void ClearHeaderDeadline() { deadline_.reset(); }

  // HeaderLate: a read of this request's header ran into the deadline.
  bool HeaderLate() const { return late_; }
  void AnswerLateHeader(const httplib::Headers& headers) {
    const std::string reply = lateHeaderReply(headers);
    send(reply.data(), reply.size());
  }

  // WaitForRequest: the next request has begun (or the peer has closed)
  // within the timeout.
  bool WaitForRequest(Clock::duration timeout) const { return buffered() || waitFor(fd_, POLLIN, timeout); }

  bool is_readable() const override { return buffered() || waitForData(); }
  bool is_writable() const override { return waitFor(fd_, POLLOUT, writeTimeout_); }

  ssize_t read(char* ptr, size_t size) override {
    if (!buffered()) {
      if (!waitForData()) return -1;
      // Large reads (bodies) go straight to the caller.
      if (size >= sizeof buffer_) return receive(ptr, size);
      const ssize_t n = receive(buffer_, sizeof buffer_);
      if (n <= 0) return n;
      begin_ = 0;
      end_ = static_cast<size_t>(n);
    }
    const size_t n = std::min(size, end_ - begin_);
    std::copy_n(buffer_ + begin_, n, ptr);
    begin_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (late_) return static_cast<ssize_t>(size);
    return send(ptr, size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { addressOf(fd_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { addressOf(fd_, false, ip, port); }
  socket_t socket() const override { return fd_; }

 private:
  bool buffered() const { return begin_ < end_; }

  bool waitForData() const {
    Clock::duration timeout = readTimeout_;
    if (deadline_) timeout = std::min(timeout, *deadline_ - Clock::now());
    if (waitFor(fd_, POLLIN, timeout)) return true;
    if (deadline_ && Clock::now() >= *deadline_) late_ = true;
    return false;
  }

  ssize_t send(const char* ptr, size_t size) {
    if (!is_writable()) return -1;
    for (;;) {
      const ssize_t n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
      if (n >= 0 || errno != EINTR) return n;
    }
  }

  ssize_t receive(char* ptr, size_t size) {
    for (;;) {
      const ssize_t n = ::recv(fd_, ptr, size, 0);
      if (n >= 0 || errno != EINTR) return n;
    }
  }

  const int fd_;
  const Clock::duration readTimeout_;
  const Clock::duration writeTimeout_;
  std::optional<Clock::time_point> deadline_;
  // Set by a wait, also by is_readable, which the library's interface
  // makes const.
  mutable bool late_ = false;
  char buffer_[4096];
  size_t begin_ = 0;
  size_t end_ = 0;
};

// Hands every connection to a thread of the transport's own.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  explicit ThreadPerConnection(ConnectionThreads& threads) : threads_(threads) {}
  void enqueue(std::function<void()> fn) override { threads_.Start(std::move(fn)); }
  // Accepting has ended; the connections end with Shutdown.
  void shutdown() override {}

 private:
  ConnectionThreads& threads_;
};

Clock::duration seconds(time_t sec, time_t usec) { return std::chrono::seconds(sec) + std::chrono::microseconds(usec); }

}  // namespace

Transport::Transport() : threads_(std::make_unique<ConnectionThreads>()) {
  new_task_queue = [this] { return new ThreadPerConnection(*threads_); };
  // Only for the Keep-Alive header the library writes; the wait itself is
  // serve's.
  set_keep_alive_timeout(kIdleTimeout.count());
}

Transport::~Transport() { Shutdown(); }

Result<int> Transport::Bind() {
  const int port = bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    const int e = errno;
    return Fail(Error{std::string("listen on 127.0.0.1: ") + ::strerror(e), e});
  }
  // The library listens with a backlog of 5: a burst of connections then
  // fills the queue and the next client's connection attempts are dropped
  // and retried only after seconds. Listening again widens the queue.
  if (::listen(svr_sock_, SOMAXCONN) != 0) {
    const int e = errno;
    ::close(svr_sock_.exchange(INVALID_SOCKET));
    return Fail(Error{std::string("listen on 127.0.0.1: ") + ::strerror(e), e});
  }
  return port;
}

Result<void> Transport::Serve(std::function<void()> onUnexpectedEnd) {
  auto ended = std::make_shared<std::atomic<bool>>(false);
  try {
    listening_ = std::thread([this, onUnexpectedEnd = std::move(onUnexpectedEnd), ended] {
      listen_after_bind();
      ended->store(true);
      bool asked;
      {
        std::lock_guard lock(mu_);
        asked = shuttingDown_;
      }
      if (!asked) onUnexpectedEnd();
    });
  } catch (const std::system_error& e) {
    ::close(svr_sock_.exchange(INVALID_SOCKET));
    return Fail(Error{std::string("serve on 127.0.0.1: ") + e.what(), e.code().value()});
  }
  // stop() only reaches a listener that has started, so Shutdown must not
  // come before that.
  while (!is_running() && !ended->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return {};
}

void Transport::Shutdown() {
  {
    std::lock_guard lock(mu_);
    shuttingDown_ = true;
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  }
  stop();
  if (listening_.joinable()) listening_.join();
  threads_->JoinAll();
}

void Transport::SetDefaultHeaders(httplib::Headers headers) {
  defaultHeaders_ = headers;
  set_default_headers(std::move(headers));
}

void Transport::CloseAfterReply(httplib::Response& res) {
  res.set_header("Connection", "close");
  if (serving_ != nullptr) serving_->closeAfterReply = true;
}

void Transport::AfterReply(std::function<void()> action) {
  if (serving_ == nullptr) {
    action();
    return;
  }
  serving_->afterReply.push_back(std::move(action));
}

bool Transport::process_and_close_socket(socket_t sock) {
  if (track(sock)) {
    Connection connection{sock};
    serving_ = &connection;
    serve(connection);
    serving_ = nullptr;
    untrack(sock);
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return true;
}

void Transport::serve(Connection& connection) {
  DeadlineStream stream(connection.fd, seconds(read_timeout_sec_, read_timeout_usec_),
                        seconds(write_timeout_sec_, write_timeout_usec_));
  auto headerStart = Clock::now();
  for (;;) {
    stream.SetHeaderDeadline(headerStart + kHeaderDeadline);
    bool clientCloses = false;
    const bool replied =
        process_request(stream, false, clientCloses, [&stream](httplib::Request&) { stream.ClearHeaderDeadline(); });
    if (stream.HeaderLate()) {
      stream.AnswerLateHeader(defaultHeaders_);
      return;
    }
    for (auto& action : connection.afterReply) action();
    connection.afterReply.clear();
    if (!replied || clientCloses || connection.closeAfterReply) return;
    if (!stream.WaitForRequest(kIdleTimeout)) return;
    headerStart = Clock::now();
  }
}

// track registers a new connection so that Shutdown can end it; a
// connection that arrives while shutting down is refused.
bool Transport::track(int fd) {
  std::lock_guard lock(mu_);
  if (shuttingDown_) return false;
  open_.insert(fd);
  return true;
}

// untrack comes before the socket is closed, so that Shutdown never touches
// a descriptor that was closed and perhaps reused.
void Transport::untrack(int fd) {
  std::lock_guard lock(mu_);
  open_.erase(fd);
}

}  // namespace tarnel::ui
