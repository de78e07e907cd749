/*
 * Runs a callable on a joined POSIX thread, since std::thread offers no way to set a stack size.
 * runWork adapts the callable to the C entry point, and threadError turns pthread codes into a
 * Result.
 */
#include "base/stack_thread.h"

#include <pthread.h>

#include <cstring>
#include <string>

namespace tarnel::base {

namespace {

void* runWork(void* work) {
  (*static_cast<const std::function<void()>*>(work))();
  return nullptr;
}

Result<void> threadError(int code) { return Fail("cannot start a thread: " + std::string(std::strerror(code))); }

}  // namespace

Result<void> RunWithStack(size_t stackBytes, const std::function<void()>& work) {
  pthread_attr_t attr;
  if (int err = pthread_attr_init(&attr); err != 0) return threadError(err);
  pthread_t thread;
  int err = pthread_attr_setstacksize(&attr, stackBytes);
  // Passing only the address of work is enough, because the join below outlasts the thread's use
  // of it.
  if (err == 0) err = pthread_create(&thread, &attr, runWork, const_cast<std::function<void()>*>(&work));
  pthread_attr_destroy(&attr);
  if (err != 0) return threadError(err);
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace tarnel::base
