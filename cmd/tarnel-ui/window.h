// The application window: one GTK window holding a web view that shows the
// pages of the loopback server.
//
// Contract:
//   - runWindow returns once the window has ended: closed by the user, or
//     ended through the server's Done (the page saved or cancelled, or serving
//     stopped). It then has closed the server (closing it again is harmless)
//     and destroyed the window. The exit code is the server's to tell.
//   - Order: window → close guard (standalone editor) → minimum size → shown
//     → navigation to URL + "/#" + token → stop task → loop; at the end the loop
//     ends → the stop task stops → the server is closed (so late requests find
//     the session ended) → the window is destroyed.
//   - The web view keeps nothing on disk (an ephemeral web context: no cache,
//     cookies or storage survive the run, not even a crash), runs its web
//     process sandboxed, has no developer tools, opens no other windows and
//     refuses to leave the server's origin. The token reaches the page only in
//     the address fragment, which is never sent to the server.
//   - The close request is held while the page is ready and has not
//     approved (close_guard.h): the page's window.tarnelRequestClose() is
//     called instead, so that the rules editor and the merge page can ask
//     about unsaved work. The page announces
//     itself by calling window.tarnelEditorReady(), which the window defines
//     for it. When asking the page fails, or its process ends, the window
//     closes as if the page had approved.
//   - GTK is initialised and a display is open before runWindow is called;
//     everything here runs on the calling (window) thread except the stop
//     task's wait.
#pragma once

#include "base/error.h"
#include "ui/server.h"
#include "webkit.h"

namespace tarnel::window {

Result<void> runWindow(const WebKit& webkit, ui::Server& server);

}  // namespace tarnel::window
