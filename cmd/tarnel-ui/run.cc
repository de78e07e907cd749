#include "run.h"

#include <cstdlib>
#include <iostream>
#include <memory>

#include <gtk/gtk.h>

#include "common/error_box.h"
#include "common/webkit_runtime.h"
#include "interactive/options.h"
#include "interactive/session.h"
#include "ui/server.h"
#include "webkit.h"
#include "window.h"

namespace tarnel::window {

namespace {

int fail(const std::string& message) {
  windowed::ShowError("Tarnel", message);
  return kExitFailure;
}

// openDisplay: GTK with its display. Its own options are not taken from the
// command line: all of it belongs to the session.
Result<void> openDisplay() {
  if (gtk_init_check(nullptr, nullptr)) return {};
  const char* display = std::getenv("DISPLAY");
  return Fail(std::string("не удалось открыть дисплей для окна Tarnel") +
              (display != nullptr && *display != '\0' ? ": " + std::string(display) : ""));
}

}  // namespace

int run(const std::vector<std::string>& args) {
  if (const int code = windowed::RequireWebKit(); code != 0) return code;
  const Result<WebKit> webkit = loadWebKit();
  if (!webkit) return fail("для окна Tarnel требуется WebKitGTK 4.1: " + webkit.error().message);

  interactive::Options options;
  if (const Result<void> parsed = interactive::Parse(args, std::cerr, &options); !parsed) {
    return fail(parsed.error().message);
  }
  if (const Result<void> opened = openDisplay(); !opened) return fail(opened.error().message);

  Result<std::unique_ptr<interactive::Session>> session = interactive::Session::New(options);
  if (!session) return fail(session.error().message);
  Result<std::unique_ptr<ui::Server>> server = ui::Server::Start(**session);
  if (!server) return fail(server.error().message);

  if (const Result<void> shown = runWindow(*webkit, **server); !shown) {
    fail(shown.error().message);
    (*server)->Close();
    return kExitFailure;
  }
  return (*server)->Close();
}

}  // namespace tarnel::window
