#include "stop_task.h"

#include <glib.h>

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace tarnel::window {
namespace {

using namespace std::chrono_literals;

// waitForQueuedWork: until something waits in the default main context, which
// nobody iterates meanwhile; false after a generous deadline.
bool waitForQueuedWork() {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!g_main_context_pending(nullptr)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

void runQueuedWork() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

TEST(StopTask, DoneRunsTheActionOnTheWindowThreadEvenWhileItsLoopIsIdle) {
  // Nobody runs the default context when Done becomes ready: the stop task
  // could take the context and run the action itself, which must not happen.
  std::promise<void> done;
  int runs = 0;
  std::thread::id ranOn;
  StopTask task(done.get_future().share(), [&] {
    ++runs;
    ranOn = std::this_thread::get_id();
  });
  done.set_value();
  ASSERT_TRUE(waitForQueuedWork()) << "the action was not queued for the window thread";
  EXPECT_EQ(runs, 0);
  runQueuedWork();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  task.stop();
}

TEST(StopTask, AfterStopDoneRunsNothing) {
  std::promise<void> done;
  int runs = 0;
  {
    StopTask task(done.get_future().share(), [&] { ++runs; });
    task.stop();
    done.set_value();
  }
  runQueuedWork();
  EXPECT_EQ(runs, 0);
}

TEST(StopTask, AnActionQueuedBeforeStopIsDropped) {
  // The server finished while the user closed the window: the loop ended
  // before it reached the queued action.
  std::promise<void> done;
  int runs = 0;
  {
    StopTask task(done.get_future().share(), [&] { ++runs; });
    done.set_value();
    ASSERT_TRUE(waitForQueuedWork());
    task.stop();
  }
  runQueuedWork();
  EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace tarnel::window
