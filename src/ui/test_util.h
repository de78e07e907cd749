// Raw loopback connections for the server's tests, where a client must do
// what no well-behaved HTTP library would: trickle bytes, hold connections
// open, claim bodies it never sends.
#pragma once

#include <errno.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

namespace tarnel::ui::testing {

// A connected socket that closes itself; a receive waits at most 20 seconds
// so that a broken server fails the test instead of hanging it.
class Socket {
 public:
  explicit Socket(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    timeval limit{20, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Socket() { ::close(fd_); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  bool connected() const { return connected_; }
  int fd() const { return fd_; }

  bool Send(std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // ReadToEnd reads until the server closes the connection (or the receive
  // limit passes).
  std::string ReadToEnd() {
    std::string all;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd_, buffer, sizeof buffer, 0)) > 0;) all.append(buffer, static_cast<size_t>(n));
    return all;
  }

  // ReadUntil reads until the text read so far contains marker, without
  // waiting for the connection's end.
  std::string ReadUntil(std::string_view marker) {
    std::string all;
    char c;
    while (all.find(marker) == std::string::npos && ::recv(fd_, &c, 1, 0) == 1) all += c;
    return all;
  }

  // Closed: the server has closed the connection (end of stream or reset).
  bool Closed() {
    char c;
    const ssize_t n = ::recv(fd_, &c, 1, 0);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  }

 private:
  int fd_;
  bool connected_ = false;
};

}  // namespace tarnel::ui::testing
