#include "base/parallel.h"

#include <exception>
#include <system_error>
#include <vector>

namespace tarnel::base {

// A thread of its own, or the task deferred to Wait when none can be
// started (the library's own fallback covers only some of the reasons).
Background::Background(std::function<void()> task) {
  try {
    done_ = std::async(std::launch::async, task);
  } catch (const std::system_error&) {
    done_ = std::async(std::launch::deferred, std::move(task));
  }
}

Background::~Background() {
  // An exception the task ended with stays unthrown here: a destructor
  // that throws ends the process.
  if (done_.valid()) done_.wait();
}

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
  // Every task ends before the first exception (memory that ran out, as a
  // rule) goes on to the caller: the others use what the caller owns.
  std::exception_ptr failure;
  try {
    (*tasks.begin())();
  } catch (...) {
    failure = std::current_exception();
  }
  for (Background& other : others) {
    try {
      other.Wait();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace tarnel::base
