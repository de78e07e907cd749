// Work side by side. The large steps of a merge (parsing, grouping and
// walking the three versions) have parts that do not depend on each other;
// from kParallelBytes of input on they go to threads of their own, below it
// a thread costs more than it saves.
#pragma once

#include <cstddef>
#include <functional>
#include <future>
#include <initializer_list>

namespace tarnel::base {

inline constexpr size_t kParallelBytes = size_t{1} << 20;

// Background runs one task on a thread of its own, from construction until
// Wait (or destruction) returns. When no thread can be started, Wait runs
// the task itself. Wait throws what the task threw; destruction only waits.
class Background {
 public:
  explicit Background(std::function<void()> task);
  Background(Background&&) = default;
  Background& operator=(Background&&) = delete;
  ~Background();

  void Wait();

 private:
  std::future<void> done_;
};

// SideBySide runs every task and returns when all have finished. When the
// input they work on is at least kParallelBytes, the first runs here while
// each other one runs in the background; otherwise all run here, in order.
// A task's exception is thrown once every task has ended (the first one
// met, when several throw).
void SideBySide(size_t inputBytes, std::initializer_list<std::function<void()>> tasks);

}  // namespace tarnel::base
