#include "window.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include <gtk/gtk.h>

#include "close_guard.h"
#include "origin.h"
#include "stop_task.h"
#include "ui/assets.h"

namespace tarnel::window {

namespace {

constexpr const char* kTitle = "Tarnel — правила соответствия";
constexpr int kWidth = 1280;
constexpr int kHeight = 900;
constexpr int kMinWidth = 960;
constexpr int kMinHeight = 680;

// The page function of the editor's announcement, and the message handler
// behind it. Defined before the page's own scripts run. The window leaves
// nothing but its own origin, so the script needs no allow list.
constexpr const char* kReadyHandler = "tarnelEditorReady";
constexpr const char* kReadyScript =
    "window.tarnelEditorReady = () => window.webkit.messageHandlers.tarnelEditorReady.postMessage(null);";
constexpr const char* kRequestClose = "window.tarnelRequestClose()";

// Everything the window's signal handlers work on. The GTK objects are
// released when it goes out of scope, also on the error paths of start-up.
struct Host {
  Host(const WebKit& webkit, std::string origin)
      : webkit(webkit),
        origin(std::move(origin)),
        loop(g_main_loop_new(nullptr, FALSE)),
        pending(g_cancellable_new()) {}
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  ~Host() {
    // Answers of the page still on their way must not reach this object.
    g_cancellable_cancel(pending);
    if (window != nullptr) gtk_widget_destroy(window);
    g_object_unref(pending);
    g_main_loop_unref(loop);
  }

  const WebKit& webkit;
  const std::string origin;
  GMainLoop* const loop;
  GCancellable* const pending;  // cancels the requests to the page
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  CloseGuard guard;
};

// A request to the page carries its own reference to the cancellable: the
// host may be gone when a cancelled request reports back.
struct PageRequest {
  Host* host;
  GCancellable* pending;
};

void closeAtOnce(Host& host) {
  host.guard.approve();
  g_main_loop_quit(host.loop);
}

void onPageAnswered(GObject* view, GAsyncResult* result, gpointer data) {
  auto* request = static_cast<PageRequest*>(data);
  const bool cancelled = g_cancellable_is_cancelled(request->pending);
  g_object_unref(request->pending);
  Host* host = request->host;
  delete request;
  if (cancelled) return;
  GError* error = nullptr;
  JSCValue* value =
      host->webkit.webkit_web_view_evaluate_javascript_finish(reinterpret_cast<WebKitWebView*>(view), result, &error);
  if (value != nullptr) {
    // The page took over; it ends the session through the server when the
    // user agrees, and that ends the window.
    g_object_unref(value);
    return;
  }
  // The page cannot decide (no such function, a script error, no page):
  // nobody is left to keep the window open.
  g_error_free(error);
  closeAtOnce(*host);
}

void askPageToClose(Host& host) {
  GCancellable* pending = host.pending;
  auto* request = new PageRequest{&host, g_object_ref(pending)};
  host.webkit.webkit_web_view_evaluate_javascript(host.view, kRequestClose, -1, nullptr, nullptr, host.pending,
                                                  onPageAnswered, request);
}

gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
  Host& host = *static_cast<Host*>(data);
  if (host.guard.holds()) {
    askPageToClose(host);
  } else {
    // Not destroyed here: the server is closed first, then the window.
    g_main_loop_quit(host.loop);
  }
  return TRUE;
}

void onEditorReady(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
  static_cast<Host*>(data)->guard.markReady();
}

void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  static_cast<Host*>(data)->guard.approve();
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  const Host& host = *static_cast<Host*>(data);
  const WebKit& webkit = host.webkit;
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit.webkit_navigation_policy_decision_get_navigation_action(
          reinterpret_cast<WebKitNavigationPolicyDecision*>(decision));
      const char* uri = webkit.webkit_uri_request_get_uri(webkit.webkit_navigation_action_get_request(action));
      if (uri != nullptr && atOrigin(host.origin, uri)) return FALSE;
      webkit.webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit.webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

// Zoom of the page with Ctrl+plus, Ctrl+minus and Ctrl+0, as in a browser;
// between half and three times the size.
constexpr double kZoomStep = 1.1;
constexpr double kZoomLeast = 0.5;
constexpr double kZoomMost = 3.0;

gboolean onKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  Host& host = *static_cast<Host*>(data);
  if ((event->state & GDK_CONTROL_MASK) == 0 || (event->state & GDK_MOD1_MASK) != 0) return FALSE;
  const double zoom = host.webkit.webkit_web_view_get_zoom_level(host.view);
  double next = zoom;
  switch (event->keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      next = std::min(zoom * kZoomStep, kZoomMost);
      break;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract:
      next = std::max(zoom / kZoomStep, kZoomLeast);
      break;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
      next = 1.0;
      break;
    default:
      return FALSE;
  }
  host.webkit.webkit_web_view_set_zoom_level(host.view, next);
  return TRUE;
}

// setIcon: the embedded icon.svg, when the assets have one and the system can
// draw it; otherwise the window has no icon of its own.
void setIcon(GtkWindow* window) {
  const std::optional<ui::Asset> icon = ui::FindAsset("icon.svg");
  if (!icon) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  const bool written =
      gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(icon->Data.data()), icon->Data.size(), nullptr);
  // Closed in any case: a loader must be closed before it is released.
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  if (written && closed) {
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, pixbuf);
  }
  g_object_unref(loader);
}

WebKitWebView* newWebView(const WebKit& webkit, WebKitUserContentManager* content) {
  WebKitWebContext* context = webkit.webkit_web_context_new_ephemeral();
  webkit.webkit_web_context_set_sandbox_enabled(context, TRUE);
  auto* view = reinterpret_cast<WebKitWebView*>(g_object_new(webkit.webkit_web_view_get_type(), "web-context", context,
                                                             "user-content-manager", content, nullptr));
  g_object_unref(context);
  webkit.webkit_settings_set_enable_developer_extras(webkit.webkit_web_view_get_settings(view), FALSE);
  return view;
}

// Sizes of the window on the screen it opens on, in logical pixels (GDK's
// application pixels: with GDK_SCALE=2 a 2560 × 1600 screen has 1280 × 800).
struct WindowSizes {
  int width, height;        // the first size
  int minWidth, minHeight;  // the least size a user can drag it to
};

// screenArea: the work area of the primary monitor (or of the first one),
// without the panels of the desktop; nothing when the display tells none.
std::optional<GdkRectangle> screenArea() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return std::nullopt;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  if (area.width <= 0 || area.height <= 0) return std::nullopt;
  return area;
}

// windowSizes: the usual sizes, each cut to the work area, so that the
// first window fits the screen (a 1080p screen at 150 % or 2560 × 1600 at
// scale 2 has fewer than 1280 × 900 logical pixels) and a screen smaller
// than the least size is not asked for more than it has.
WindowSizes windowSizes() {
  WindowSizes sizes{kWidth, kHeight, kMinWidth, kMinHeight};
  if (const std::optional<GdkRectangle> area = screenArea()) {
    sizes.width = std::min(sizes.width, area->width);
    sizes.height = std::min(sizes.height, area->height);
    sizes.minWidth = std::min(sizes.minWidth, area->width);
    sizes.minHeight = std::min(sizes.minHeight, area->height);
  }
  return sizes;
}

void createWindow(Host& host, WebKitUserContentManager* content, const WindowSizes& sizes) {
  host.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(host.window);
  gtk_window_set_title(window, kTitle);
  gtk_window_set_default_size(window, sizes.width, sizes.height);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  setIcon(window);
  host.view = newWebView(host.webkit, content);
  gtk_container_add(GTK_CONTAINER(host.window), GTK_WIDGET(host.view));
  g_signal_connect(host.view, "decide-policy", G_CALLBACK(onDecidePolicy), &host);
  g_signal_connect(host.window, "delete-event", G_CALLBACK(onDelete), &host);
  g_signal_connect(host.window, "key-press-event", G_CALLBACK(onKey), &host);
}

// show: the window appears only once it is complete, so that a window
// manager learns its minimum size as it maps it.
void show(Host& host) {
  gtk_widget_show_all(host.window);
  // The window gives the focus back to the view whenever it is focused.
  gtk_widget_grab_focus(GTK_WIDGET(host.view));
}

// guardPageClose: the page's announcement marks the guard ready; the
// window's close request then asks the page (onDelete).
Result<void> guardPageClose(Host& host, WebKitUserContentManager* content) {
  const WebKit& webkit = host.webkit;
  if (!webkit.webkit_user_content_manager_register_script_message_handler(content, kReadyHandler)) {
    return Fail("не удалось установить обработчик закрытия окна: обработчик " + std::string(kReadyHandler) +
                " уже занят");
  }
  g_signal_connect(content, "script-message-received::tarnelEditorReady", G_CALLBACK(onEditorReady), &host);
  WebKitUserScript* script =
      webkit.webkit_user_script_new(kReadyScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit.webkit_user_content_manager_add_script(content, script);
  webkit.webkit_user_script_unref(script);
  g_signal_connect(host.view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), &host);
  return {};
}

void setMinimumSize(GtkWindow* window, const WindowSizes& sizes) {
  GdkGeometry hints{};
  hints.min_width = sizes.minWidth;
  hints.min_height = sizes.minHeight;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
}

}  // namespace

Result<void> runWindow(const WebKit& webkit, ui::Server& server) {
  Host host(webkit, server.URL());
  WebKitUserContentManager* content = webkit.webkit_user_content_manager_new();
  const WindowSizes sizes = windowSizes();
  createWindow(host, content, sizes);
  // The view holds its own reference from here on.
  g_object_unref(content);
  if (Result<void> guarded = guardPageClose(host, content); !guarded) return guarded;
  setMinimumSize(GTK_WINDOW(host.window), sizes);
  show(host);
  webkit.webkit_web_view_load_uri(host.view, (server.URL() + "/#" + server.Token()).c_str());
  {
    // Done approves the close first, so that a guarded window lets it pass.
    StopTask stopTask(server.Done(), [&host] { closeAtOnce(host); });
    g_main_loop_run(host.loop);
    stopTask.stop();
    server.Close();
  }
  return {};
}

}  // namespace tarnel::window
