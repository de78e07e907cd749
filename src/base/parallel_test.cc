/*
 * Checks which thread SideBySide uses on either side of kParallelBytes, that Background finishes
 * its task on Wait or destruction, and that RunWithStack provides the stack it was asked for.
 */
#include "base/parallel.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/stack_thread.h"

namespace tarnel::base {
namespace {

TEST(SideBySide, SmallWorkRunsHereInOrderLargeWorkOnThreads) {
  std::vector<int> order;
  SideBySide(kParallelBytes - 1,
             {[&] { order.push_back(1); }, [&] { order.push_back(2); }, [&] { order.push_back(3); }});
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

  const std::thread::id here = std::this_thread::get_id();
  std::thread::id first, second, third;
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
    // The destructor waits, so reading ran after this block cannot race with the task.
    Background unwaited([&] { ran++; });
  }
  EXPECT_EQ(ran, 2);
}

// A recursion with large frames, far deeper than a default thread stack
// (8 MiB) holds.
int deep(int levels) {
  // Being volatile, the array keeps its 16 KiB in each frame; 2049 nested calls need about 32 MiB,
  // which fits the 64 MiB requested below.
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
