// ui-host: the desktop application without its window, for tests and for
// trying the API by hand; never installed. It takes the arguments of
// tarnel-ui, starts the session and its server, prints the address the
// window would open (http://127.0.0.1:PORT/#TOKEN) as its first line, and
// exits with the session's code once the page saves or cancels, or when
// SIGINT or SIGTERM arrives (the session is closed then). Start-up errors
// go to standard error with exit code 2.
#include <pthread.h>
#include <signal.h>

#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "interactive/options.h"
#include "interactive/session.h"
#include "ui/server.h"

namespace {

int run(const std::vector<std::string>& args, const sigset_t& signals) {
  using namespace tarnel;
  interactive::Options options;
  if (auto parsed = interactive::Parse(args, std::cerr, &options); !parsed) {
    std::cerr << parsed.error().message << "\n";
    return 2;
  }
  auto session = interactive::Session::New(options);
  if (!session) {
    std::cerr << session.error().message << "\n";
    return 2;
  }
  auto server = ui::Server::Start(**session);
  if (!server) {
    std::cerr << server.error().message << "\n";
    return 2;
  }
  std::cout << (*server)->URL() << "/#" << (*server)->Token() << std::endl;

  // A signal closes the server, which makes Done ready; at the end the
  // waiter is woken by a signal of our own.
  std::thread waiter([&] {
    int signal = 0;
    sigwait(&signals, &signal);
    (*server)->Close();
  });
  (*server)->Done().wait();
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  return (*server)->Close();
}

}  // namespace

int main(int argc, char** argv) {
  // Blocked before any thread starts, so that only sigwait takes them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return run(std::vector<std::string>(argv + 1, argv + argc), signals);
}
