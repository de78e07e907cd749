#include "close_guard.h"

#include <gtest/gtest.h>

namespace tarnel::window {
namespace {

TEST(CloseGuard, BeforeThePageIsReadyTheWindowClosesAtOnce) {
  CloseGuard guard;
  EXPECT_FALSE(guard.Holds());
}

TEST(CloseGuard, AReadyPageHoldsTheCloseUntilItApproves) {
  CloseGuard guard;
  guard.MarkReady();
  EXPECT_TRUE(guard.Holds());
  EXPECT_TRUE(guard.Holds()) << "asking does not use the hold up";
  guard.Approve();
  EXPECT_FALSE(guard.Holds());
}

TEST(CloseGuard, AnApprovalStaysWhenThePageAnnouncesItselfLater) {
  // The server ended (or the page's process did) before the page's
  // announcement arrived: nothing may keep the window open any more.
  CloseGuard guard;
  guard.Approve();
  guard.MarkReady();
  EXPECT_FALSE(guard.Holds());
}

}  // namespace
}  // namespace tarnel::window
