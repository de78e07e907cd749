// The web view of tarnel-ui needs WebKitGTK 4.1, which is not on every
// desktop. Linked directly, a machine without it would stop the program in
// the loader before main, with a message nobody sees. RequireWebKit loads
// it at run time instead, as the program's first step, so that its absence
// is an ordinary failure: "для окна Tarnel требуется WebKitGTK 4.1: %v" with
// the loader's error, shown by ShowError under the title "Tarnel".
//
// The library stays loaded, its symbols global, for the rest of the process.
#pragma once

namespace tarnel::windowed {

inline constexpr const char* kWebKitLibrary = "libwebkit2gtk-4.1.so.0";

// RequireWebKit gives 0 when library was loaded; otherwise it has shown the
// failure and gives the program's exit code for it, 2.
int RequireWebKit(const char* library = kWebKitLibrary);

}  // namespace tarnel::windowed
