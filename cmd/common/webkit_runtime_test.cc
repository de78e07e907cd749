// The run-time check for WebKitGTK, with the installed library and with a
// library that is not there.
#include "common/webkit_runtime.h"

#include <dlfcn.h>

#include <cstdlib>

#include <gtest/gtest.h>

namespace tarnel::windowed {
namespace {

class RequireWebKitTest : public ::testing::Test {
 protected:
  // Without a display the failure goes to standard error only.
  void SetUp() override {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
  }
};

TEST_F(RequireWebKitTest, MissingLibraryIsAFailureWithTheLoadersReason) {
  ::testing::internal::CaptureStderr();
  const int code = RequireWebKit("libtarnel-no-such-webkit.so.0");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "для окна Tarnel требуется WebKitGTK 4.1: libtarnel-no-such-webkit.so.0: cannot open shared object "
            "file: No such file or directory\n");
  EXPECT_EQ(code, 2);
}

TEST_F(RequireWebKitTest, InstalledLibraryStaysLoadedForTheProgram) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RequireWebKit(), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_NE(dlsym(RTLD_DEFAULT, "webkit_web_view_new"), nullptr);
}

}  // namespace
}  // namespace tarnel::windowed
