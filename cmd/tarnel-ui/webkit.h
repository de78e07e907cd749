// WebKitGTK, reached at run time. tarnel-ui links GTK but not WebKitGTK, so
// that on a machine without WebKitGTK the program starts and says so, instead
// of the loader refusing it before main. loadWebKit opens the library and
// resolves every WebKit function the window uses into one table; the window
// calls WebKit only through it.
//
// Contract:
//   - Each entry has the exact type of the function it stands for, taken from
//     WebKit's own headers, and is resolved under that function's own name
//     (both come from the one list below).
//   - A direct call of a WebKit function, or of a WebKit macro that calls one
//     (WEBKIT_TYPE_WEB_VIEW, WEBKIT_WEB_VIEW(...)), fails to link: the table
//     cannot be bypassed by accident.
//   - The library stays loaded until the process ends.
#pragma once

#include <webkit2/webkit2.h>

#include "base/error.h"

namespace tarnel::window {

// The WebKit functions of the window; extend the list to use another one.
#define TARNEL_WEBKIT_FUNCTIONS(X)                               \
  X(webkit_web_context_new_ephemeral)                            \
  X(webkit_web_context_set_sandbox_enabled)                      \
  X(webkit_user_content_manager_new)                             \
  X(webkit_user_content_manager_register_script_message_handler) \
  X(webkit_user_content_manager_add_script)                      \
  X(webkit_user_script_new)                                      \
  X(webkit_user_script_unref)                                    \
  X(webkit_web_view_get_type)                                    \
  X(webkit_web_view_get_settings)                                \
  X(webkit_settings_set_enable_developer_extras)                 \
  X(webkit_web_view_load_uri)                                    \
  X(webkit_web_view_get_zoom_level)                              \
  X(webkit_web_view_set_zoom_level)                              \
  X(webkit_web_view_evaluate_javascript)                         \
  X(webkit_web_view_evaluate_javascript_finish)                  \
  X(webkit_navigation_policy_decision_get_navigation_action)     \
  X(webkit_navigation_action_get_request)                        \
  X(webkit_uri_request_get_uri)                                  \
  X(webkit_policy_decision_ignore)

struct WebKit {
#define TARNEL_WEBKIT_ENTRY(name) decltype(&::name) name = nullptr;
  TARNEL_WEBKIT_FUNCTIONS(TARNEL_WEBKIT_ENTRY)
#undef TARNEL_WEBKIT_ENTRY
};

// loadWebKit fails with the loader's own message when the library cannot be
// opened or lacks one of the functions (an older WebKitGTK). It comes after
// RequireWebKit (common/webkit_runtime.h), which has said what a machine
// without WebKitGTK lacks.
Result<WebKit> loadWebKit();

}  // namespace tarnel::window
