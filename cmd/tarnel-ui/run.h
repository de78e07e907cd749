// The program of tarnel-ui without its process wrapping: run starts the
// session, its server and the window in this order and turns the outcome into
// the exit code.
//
// Exit codes: 0 the output was saved, or the standalone rules editor ended;
// 3 the window of a document session ended without a save; 2 any failure of
// start-up or of the window, whose message goes to standard error and, when a
// display is at hand, into an error box titled "Tarnel".
//
// Order: WebKitGTK is looked for first, before anything is read or written;
// then the options are parsed; then a display must be at hand, still before
// the session may create a missing rules file and the server a missing
// preferences file; then session → server → window. The server is closed on
// every way out once it runs; a window error is shown while it still serves.
#pragma once

#include <string>
#include <vector>

namespace tarnel::window {

inline constexpr int kExitFailure = 2;

// run takes the arguments after the program name. Call it on the main
// thread: it becomes the window thread.
int run(const std::vector<std::string>& args);

}  // namespace tarnel::window
