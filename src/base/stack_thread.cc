#include "base/stack_thread.h"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <string>

namespace tarnel::base {

namespace {

struct Work {
  const std::function<void()>* work;
  std::exception_ptr failure;
};

// An exception must not leave a thread's function (that ends the process):
// it is taken over to the caller's thread.
void* runWork(void* arg) {
  Work& w = *static_cast<Work*>(arg);
  try {
    (*w.work)();
  } catch (...) {
    w.failure = std::current_exception();
  }
  return nullptr;
}

Result<void> threadError(int code) { return Fail("cannot start a thread: " + std::string(std::strerror(code))); }

}  // namespace

Result<void> RunWithStack(size_t stackBytes, const std::function<void()>& work) {
  pthread_attr_t attr;
  if (int err = pthread_attr_init(&attr); err != 0) return threadError(err);
  pthread_t thread;
  int err = pthread_attr_setstacksize(&attr, stackBytes);
  Work w{&work, nullptr};
  if (err == 0) err = pthread_create(&thread, &attr, runWork, &w);
  pthread_attr_destroy(&attr);
  if (err != 0) return threadError(err);
  pthread_join(thread, nullptr);
  if (w.failure) std::rethrow_exception(w.failure);
  return {};
}

}  // namespace tarnel::base
