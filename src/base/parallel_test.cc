/*
 * Checks where tasks run, when waiting returns and how exceptions travel through SideBySide,
 * Background and RunWithStack. The tasks record what happened in locals captured by reference, and
 * the checks read these only after the call or the destructor that waits for the tasks.
 */
#include "base/parallel.h"

#include <atomic>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/stack_thread.h"

namespace tarnel::base {
namespace {

TEST(SideBySide, SmallWorkRunsHereInOrderLargeWorkOnThreads) {
  std::vector<int> order;
  // One byte below the limit everything runs on this thread, which is why the tasks may append to
  // a plain vector without a lock.
  SideBySide(kParallelBytes - 1,
             {[&] { order.push_back(1); }, [&] { order.push_back(2); }, [&] { order.push_back(3); }});
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

  const std::thread::id here = std::this_thread::get_id();
  std::thread::id first, second, third;
  // Exactly kParallelBytes already counts as large.
  SideBySide(kParallelBytes, {[&] { first = std::this_thread::get_id(); }, [&] { second = std::this_thread::get_id(); },
                              [&] { third = std::this_thread::get_id(); }});
  EXPECT_EQ(first, here);
  EXPECT_NE(second, here);
  EXPECT_NE(third, here);
  EXPECT_NE(second, third);
}

TEST(Background, WaitReturnsOnceTheTaskHasRun) {
  int ran = 0;
  {
    Background task([&] { ran++; });
    task.Wait();
    EXPECT_EQ(ran, 1);
  }
  {
    // Nobody calls Wait here; the destructor at the closing brace does the waiting, so the count
    // is 2 afterwards.
    Background unwaited([&] { ran++; });
  }
  EXPECT_EQ(ran, 2);
}

// Memory that runs out in any task reaches the caller as the exception,
// after every task has ended, instead of ending the process.
TEST(SideBySide, AnExceptionReachesTheCallerOnceAllHaveEnded) {
  // Each position fails once: task 0 on the calling thread, tasks 1 and 2 in the background.
  for (int failing = 0; failing < 3; ++failing) {
    std::atomic<int> ended = 0;
    auto task = [&](int i) {
      return [&, i] {
        // The failing task ends at once while the others still sleep, so returning at the first
        // failure would show as a count below 3.
        std::this_thread::sleep_for(std::chrono::milliseconds(i == failing ? 0 : 20));
        ++ended;
        if (i == failing) throw std::bad_alloc();
      };
    };
    EXPECT_THROW(SideBySide(kParallelBytes, {task(0), task(1), task(2)}), std::bad_alloc) << failing;
    EXPECT_EQ(ended, 3) << failing;
  }
  // Two failures: the first task's is the one thrown.
  EXPECT_THROW(SideBySide(kParallelBytes, {[] { throw std::bad_alloc(); }, [] { throw std::runtime_error("x"); }}),
               std::bad_alloc);
}

TEST(Background, AnUnwaitedFailureDoesNotEndTheProcess) {
  {
    Background failed([] { throw std::bad_alloc(); });
  }
  Background waited([] { throw std::bad_alloc(); });
  EXPECT_THROW(waited.Wait(), std::bad_alloc);
}

TEST(RunWithStack, AnExceptionReachesTheCaller) {
  EXPECT_THROW((void)RunWithStack(size_t{1} << 20, [] { throw std::bad_alloc(); }), std::bad_alloc);
}

// A recursion with large frames, far deeper than a default thread stack
// (8 MiB) holds.
int deep(int levels) {
  // Each level takes 16 KiB, so deep(2048) needs a little over 32 MiB, which fits the 64 MiB asked
  // for below. Volatile keeps the accesses to the array from being optimized away.
  volatile char frame[16 << 10];
  frame[0] = static_cast<char>(levels);
  return levels == 0 ? frame[0] : deep(levels - 1) + 1;
}

TEST(RunWithStack, HoldsWhatItWasSizedFor) {
  int result = -1;
  ASSERT_TRUE(RunWithStack(size_t{64} << 20, [&] { result = deep(2048); }).has_value());
  EXPECT_EQ(result, 2048);
}

}  // namespace
}  // namespace tarnel::base
