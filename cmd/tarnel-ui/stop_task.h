// The stop task: the server's Done (a save, a cancel, or serving that ended)
// must end the window, but Done becomes ready on a server thread, and GTK may
// only be touched on the window thread. The task waits for Done on a thread of
// its own and hands the stop action to the window thread through the default
// main context; it never calls GTK itself.
//
// Contract:
//   - The action runs on the window thread, at most once, and only while the
//     window is running: after stop it never runs, even if it was already
//     queued (a queued action that the loop never reached is dropped).
//   - stop is called on the window thread once its loop has ended; Done must
//     then become ready (closing the server does that) before the task is
//     destroyed, because destruction waits for the task's thread.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace tarnel::window {

class StopTask {
 public:
  StopTask(std::shared_future<void> done, std::function<void()> action);
  StopTask(const StopTask&) = delete;
  StopTask& operator=(const StopTask&) = delete;
  ~StopTask();

  void stop();

 private:
  // Shared with the thread and with every queued dispatch, which may outlive
  // the task object.
  struct Shared {
    std::mutex mu;
    bool stopped = false;  // guarded by mu
    std::function<void()> action;
  };

  static void waitAndDispatch(std::shared_future<void> done, std::shared_ptr<Shared> shared);

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace tarnel::window
