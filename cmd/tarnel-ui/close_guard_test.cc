#include "close_guard.h"

#include <gtest/gtest.h>

namespace tarnel::window {
namespace {

TEST(CloseGuard, BeforeThePageIsReadyTheWindowClosesAtOnce) {
  CloseGuard guard;
  EXPECT_FALSE(guard.holds());
}

TEST(CloseGuard, AReadyPageHoldsTheCloseUntilItApproves) {
  CloseGuard guard;
  guard.markReady();
  EXPECT_TRUE(guard.holds());
  EXPECT_TRUE(guard.holds()) << "asking does not use the hold up";
  guard.approve();
  EXPECT_FALSE(guard.holds());
}

TEST(CloseGuard, AnApprovalStaysWhenThePageAnnouncesItselfLater) {
  // The server ended (or the page's process did) before the page's
  // announcement arrived: nothing may keep the window open any more.
  CloseGuard guard;
  guard.approve();
  guard.markReady();
  EXPECT_FALSE(guard.holds());
}

}  // namespace
}  // namespace tarnel::window
