// The transport against slow, idle and well-behaved clients over real
// loopback connections.
#include "ui/transport.h"

#include <poll.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/socket.h>

#include "ui/test_util.h"

namespace tarnel::ui {
namespace {

using testing::Socket;

class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    transport_.Get("/hello",
                   [](const httplib::Request&, httplib::Response& res) { res.set_content("hi", "text/plain"); });
    transport_.Get("/refuse", [](const httplib::Request&, httplib::Response& res) {
      Transport::CloseAfterReply(res);
      res.set_content("no", "text/plain");
    });
    transport_.SetDefaultHeaders({{"X-Content-Type-Options", "nosniff"}});
    auto port = transport_.Bind();
    ASSERT_TRUE(port.has_value()) << port.error().message;
    port_ = *port;
    ASSERT_TRUE(transport_.Serve([this] { endedUnexpectedly_ = true; }).has_value());
  }

  Transport transport_;
  int port_ = 0;
  std::atomic<bool> endedUnexpectedly_{false};
};

TEST_F(TransportTest, AnswersSeveralRequestsOnOneConnection) {
  httplib::Client client("127.0.0.1", port_);
  client.set_keep_alive(true);
  for (int i = 0; i < 3; ++i) {
    auto res = client.Get("/hello");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "hi");
  }
}

TEST_F(TransportTest, HeaderTrickledByteByByteIsCutOffAtItsDeadline) {
  Socket client(port_);
  ASSERT_TRUE(client.connected());
  // Forty bytes half a second apart would take twenty seconds; every read
  // gets a byte well within the per-read timeout.
  const std::string header = "GET /hello HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: aaaaaaaaaaaaaaaaaaaaaaaa\r\n\r\n";
  bool cutOff = false;
  for (size_t i = 0; i < header.size() && !cutOff; ++i) {
    pollfd p{client.fd(), POLLIN, 0};
    if (::poll(&p, 1, 500) > 0) {
      // Whatever the server says before the header is complete, it has
      // given up on the request.
      client.ReadToEnd();
      cutOff = true;
    } else {
      cutOff = !client.Send(header.substr(i, 1));
    }
  }
  EXPECT_TRUE(cutOff);
}

// A client that keeps trickling bytes after the header deadline: it gets its
// 400 at the deadline, and the connection ends with it rather than staying
// open for what it sends next. Whether the deadline passes within the
// request line or within the header fields, the answer is the same.
TEST_F(TransportTest, AHeaderLateAtItsDeadlineIsAnsweredAndTheConnectionClosed) {
  using Clock = std::chrono::steady_clock;
  const struct {
    const char* name;
    std::string begin;
  } cases[] = {
      {"in the header fields", "GET /hello HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "},
      {"in the request line", "GET /hello"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Socket client(port_);
    ASSERT_TRUE(client.connected());
    const auto start = Clock::now();
    ASSERT_TRUE(client.Send(c.begin));
    // Ten bytes a second, for longer than two deadlines, until the server
    // stops taking them.
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
      for (int i = 0; i < 150 && !stop; ++i) {
        if (!client.Send("a")) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    const std::string reply = client.ReadUntil("\r\n\r\n");
    const auto answered = Clock::now();
    const bool closed = client.Closed();
    const auto ended = Clock::now();
    stop = true;
    trickle.join();
    EXPECT_EQ(reply,
              "HTTP/1.1 400 Bad Request\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n"
              "Content-Length: 0\r\n\r\n");
    EXPECT_TRUE(closed);
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    // Not before the deadline, and the end right with the answer, not a
    // deadline later.
    EXPECT_GE(seconds(answered - start), seconds(kHeaderDeadline) - 0.1);
    EXPECT_LT(seconds(ended - answered), 1.0) << "answered after " << seconds(answered - start) << " s";
  }
}

TEST_F(TransportTest, IdleConnectionsDoNotHoldBackAWellBehavedClient) {
  std::vector<std::unique_ptr<Socket>> idle;
  for (int i = 0; i < 200; ++i) {
    idle.push_back(std::make_unique<Socket>(port_));
    ASSERT_TRUE(idle.back()->connected());
    if (i % 2 == 0) {
      ASSERT_TRUE(idle.back()->Send("GET /hel"));  // half of them begin a request
    }
  }
  // The client's patience is its own: a few seconds, as a page's would be.
  httplib::Client client("127.0.0.1", port_);
  client.set_connection_timeout(5);
  client.set_read_timeout(5);
  auto res = client.Get("/hello");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->body, "hi");
}

TEST_F(TransportTest, CloseAfterReplyEndsAKeptAliveConnection) {
  Socket client(port_);
  ASSERT_TRUE(client.Send("GET /refuse HTTP/1.1\r\nHost: x\r\n\r\nGET /hello HTTP/1.1\r\nHost: x\r\n\r\n"));
  const std::string all = client.ReadToEnd();
  EXPECT_NE(all.find("no"), std::string::npos) << all;
  EXPECT_EQ(all.find("hi"), std::string::npos) << all;
}

TEST_F(TransportTest, ShutdownEndsOpenConnectionsAtOnce) {
  Socket idle(port_);
  Socket keptAlive(port_);
  ASSERT_TRUE(keptAlive.Send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_NE(keptAlive.ReadUntil("hi").find("hi"), std::string::npos);
  transport_.Shutdown();
  // Both would otherwise stay open for the idle timeout or the header
  // deadline; the receive limit of the sockets is longer than either.
  EXPECT_TRUE(keptAlive.Closed());
  EXPECT_TRUE(idle.Closed());
  EXPECT_FALSE(endedUnexpectedly_);
  transport_.Shutdown();  // harmless again
}

// A listener that fails under the transport, as when the system takes the
// socket away.
class FailingListener : public Transport {
 public:
  void BreakListener() { ::shutdown(svr_sock_, SHUT_RDWR); }
};

TEST(TransportEnd, ServingThatStopsByItselfIsReportedWhileAClientStaysConnected) {
  FailingListener transport;
  transport.Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hi", "text/plain"); });
  auto port = transport.Bind();
  ASSERT_TRUE(port.has_value());
  std::promise<void> ended;
  ASSERT_TRUE(transport.Serve([&ended] { ended.set_value(); }).has_value());
  // A kept-alive connection would stay for the idle timeout, longer than
  // the wait below.
  Socket keptAlive(*port);
  ASSERT_TRUE(keptAlive.Send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_NE(keptAlive.ReadUntil("hi").find("hi"), std::string::npos);
  transport.BreakListener();
  EXPECT_EQ(ended.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  transport.Shutdown();
  EXPECT_TRUE(keptAlive.Closed());
}

}  // namespace
}  // namespace tarnel::ui
