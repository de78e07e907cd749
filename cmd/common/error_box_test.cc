// The error box: standard error always, and a real GTK message box on a
// virtual X display of the test's own.
#include "common/error_box.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/wait.h>

#include "support/temp_dir.h"

extern char** environ;

namespace tarnel::windowed {
namespace {

// An Xvfb server on a display number it chose itself, so that tests on one
// machine never meet; stopped when the object ends.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int ready[2];
    if (pipe(ready) != 0) return;
    const std::string fd = std::to_string(ready[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1024x768x24", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, ready[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(ready[1]);
    // The server writes its display number and a line feed once it accepts
    // connections; end of file means it failed.
    std::string number;
    char c;
    while (read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    if (pid_ > 0 && !number.empty()) name_ = ":" + number;
  }
  ~VirtualDisplay() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // ":<number>", or empty when the server did not start.
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

TEST(ShowError, WithoutADisplayOnlyStandardError) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  ::testing::internal::CaptureStderr();
  ShowError("Tarnel", "нужны --base");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "нужны --base\n");
}

// What the box showed, as the user would see it.
struct Seen {
  bool found = false;
  std::string title, text;
  GtkMessageType type = GTK_MESSAGE_OTHER;
  bool modal = false;
};

// dismissBox finds the message box among the visible windows, notes what it
// shows and presses its OK button; until the box is there it keeps waiting.
gboolean dismissBox(gpointer data) {
  Seen& seen = *static_cast<Seen*>(data);
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* box = nullptr;
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) box = GTK_WIDGET(w->data);
  }
  g_list_free(windows);
  if (box == nullptr) return G_SOURCE_CONTINUE;
  seen.found = true;
  seen.title = gtk_window_get_title(GTK_WINDOW(box));
  gchar* text = nullptr;
  g_object_get(box, "text", &text, "message-type", &seen.type, nullptr);
  seen.text = text;
  g_free(text);
  seen.modal = gtk_window_get_modal(GTK_WINDOW(box));
  gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  return G_SOURCE_REMOVE;
}

TEST(ShowError, WithADisplayAlsoAnErrorBoxThatWaitsForTheUser) {
  const testing::TempDir cache;  // where GTK and fontconfig keep their caches
  setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);  // no accessibility bus to reach
  const VirtualDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start (scripts/install-deps installs it)";
  setenv("DISPLAY", display.name().c_str(), 1);

  Seen seen;
  g_timeout_add(20, dismissBox, &seen);
  ::testing::internal::CaptureStderr();
  ShowError("Tarnel / Araxis", "start /x/meld: No such file or directory \xff");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "start /x/meld: No such file or directory \xff\n");
  unsetenv("DISPLAY");

  ASSERT_TRUE(seen.found) << "no message box was shown";
  EXPECT_EQ(seen.title, "Tarnel / Araxis");
  EXPECT_EQ(seen.text, "start /x/meld: No such file or directory \uFFFD");  // GTK shows only UTF-8
  EXPECT_EQ(seen.type, GTK_MESSAGE_ERROR);
  EXPECT_TRUE(seen.modal);
  // Dismissed means gone.
  GList* windows = gtk_window_list_toplevels();
  EXPECT_EQ(g_list_length(windows), 0u);
  g_list_free(windows);
}

}  // namespace
}  // namespace tarnel::windowed
