#include "base/parallel.h"

#include <vector>

namespace tarnel::base {

// The default policy starts a thread, or defers the task to get() when
// none can be started.
Background::Background(std::function<void()> task) : done_(std::async(std::move(task))) {}

void Background::Wait() {
  if (done_.valid()) done_.get();
}

void SideBySide(size_t inputBytes, std::initializer_list<std::function<void()>> tasks) {
  if (tasks.size() == 0) return;
  if (inputBytes < kParallelBytes) {
    for (const std::function<void()>& task : tasks) task();
    return;
  }
  std::vector<Background> others;
  others.reserve(tasks.size() - 1);
  for (auto task = tasks.begin() + 1; task != tasks.end(); ++task) others.emplace_back(*task);
  (*tasks.begin())();
  for (Background& other : others) other.Wait();
}

}  // namespace tarnel::base
