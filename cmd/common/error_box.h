// How the windowed programs (tarnel-ui, tarnel-select) report a failure of
// their own. Started from a desktop or a version-control client they have
// no console that anyone reads, so the message is also shown in a message
// box when a display is at hand.
//
// ShowError always writes message and a line feed to standard error first.
// When DISPLAY or WAYLAND_DISPLAY names a display that GTK can open, it then
// shows a modal error box with the given title, the message and one OK
// button, centred on the screen, and returns once the user dismissed it.
// Without a display standard error is all. The program then ends with exit
// code 2. Once the program runs a GTK window, call it on that window's
// thread only, as every GTK call.
//
// Only the windowed programs link GTK; nothing under src/ does.
#pragma once

#include <string_view>

namespace tarnel::windowed {

void ShowError(std::string_view title, std::string_view message);

}  // namespace tarnel::windowed
