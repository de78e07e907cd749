#include "stop_task.h"

#include <glib.h>

#include <utility>

namespace tarnel::window {

StopTask::StopTask(std::shared_future<void> done, std::function<void()> action) : shared_(std::make_shared<Shared>()) {
  shared_->action = std::move(action);
  thread_ = std::thread(waitAndDispatch, std::move(done), shared_);
}

StopTask::~StopTask() { thread_.join(); }

void StopTask::stop() {
  std::lock_guard lock(shared_->mu);
  shared_->stopped = true;
}

void StopTask::waitAndDispatch(std::shared_future<void> done, std::shared_ptr<Shared> shared) {
  // g_main_context_invoke runs the function at once on the calling thread
  // when it can acquire the context, which it can whenever the window's loop
  // is not running. With a thread-default context of its own, this thread
  // never matches the default context, so the action is always queued for
  // the window thread.
  GMainContext* own = g_main_context_new();
  g_main_context_push_thread_default(own);
  done.wait();
  {
    std::lock_guard lock(shared->mu);
    if (!shared->stopped) {
      auto* ticket = new std::shared_ptr<Shared>(shared);
      g_main_context_invoke_full(
          nullptr, G_PRIORITY_DEFAULT,
          [](gpointer data) -> gboolean {
            const std::shared_ptr<Shared>& s = *static_cast<std::shared_ptr<Shared>*>(data);
            std::unique_lock lock(s->mu);
            if (s->stopped) return G_SOURCE_REMOVE;
            s->stopped = true;
            lock.unlock();
            s->action();
            return G_SOURCE_REMOVE;
          },
          ticket, [](gpointer data) { delete static_cast<std::shared_ptr<Shared>*>(data); });
    }
  }
  g_main_context_pop_thread_default(own);
  g_main_context_unref(own);
}

}  // namespace tarnel::window
