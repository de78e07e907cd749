#include "common/error_box.h"

#include <cstdlib>
#include <iostream>
#include <string>

#include <gtk/gtk.h>

namespace tarnel::windowed {

namespace {

bool displayNamed() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// GTK takes only UTF-8; a system message may carry a path in another
// encoding, whose bytes then show as replacement characters.
std::string validUTF8(std::string_view text) {
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string result(valid);
  g_free(valid);
  return result;
}

void showBox(std::string_view title, std::string_view message) {
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                          validUTF8(message).c_str());
  gtk_window_set_title(GTK_WINDOW(box), validUTF8(title).c_str());
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  // Let the display take the box away before the program goes on or ends.
  while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace

void ShowError(std::string_view title, std::string_view message) {
  std::cerr << message << "\n";
  std::cerr.flush();
  if (displayNamed() && gtk_init_check(nullptr, nullptr)) showBox(title, message);
}

}  // namespace tarnel::windowed
