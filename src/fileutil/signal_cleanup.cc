#include "fileutil/signal_cleanup.h"

#include <limits.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <utility>

namespace tarnel::fileutil {

namespace {

// The signals whose handler removes the registered files.
constexpr int kHandled[] = {SIGHUP, SIGINT, SIGTERM, SIGXFSZ};

// A slot is claimed by one registration, then filled, then marked ready; the
// handler looks only at ready slots, so it never reads a half-copied path.
enum SlotState : int { kFree, kFilling, kReady };

struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};

static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the slot states");

std::array<Slot, 16> slots;

int claim(const std::string& path) {
  if (path.empty() || path.size() >= PATH_MAX) return -1;
  for (size_t i = 0; i < slots.size(); ++i) {
    int expected = kFree;
    if (!slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
    slots[i].state.store(kReady, std::memory_order_release);
    return static_cast<int>(i);
  }
  return -1;
}

extern "C" void removeAndRaise(int signal) {
  for (Slot& slot : slots) {
    if (slot.state.load(std::memory_order_acquire) == kReady) ::unlink(slot.path);
  }
  // The handler was installed to run once (SA_RESETHAND): the signal raised
  // again ends the program with its default action, at the latest when the
  // handler returns.
  ::raise(signal);
}

void installUnlessIgnored(int signal) {
  struct sigaction previous {};
  if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = removeAndRaise;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

}  // namespace

RemovedOnSignal::RemovedOnSignal(const std::string& path) : slot_(claim(path)) {}

RemovedOnSignal::RemovedOnSignal(RemovedOnSignal&& other) noexcept : slot_(std::exchange(other.slot_, -1)) {}

RemovedOnSignal& RemovedOnSignal::operator=(RemovedOnSignal&& other) noexcept {
  if (this != &other) {
    Cancel();
    slot_ = std::exchange(other.slot_, -1);
  }
  return *this;
}

void RemovedOnSignal::Cancel() {
  if (slot_ < 0) return;
  slots[static_cast<size_t>(slot_)].state.store(kFree, std::memory_order_release);
  slot_ = -1;
}

SignalsDeferred::SignalsDeferred() {
  sigset_t handled;
  sigemptyset(&handled);
  for (int signal : kHandled) sigaddset(&handled, signal);
  pthread_sigmask(SIG_BLOCK, &handled, &before_);
}

SignalsDeferred::~SignalsDeferred() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

void CleanUpOnSignals() {
  for (int signal : kHandled) installUnlessIgnored(signal);
}

}  // namespace tarnel::fileutil
