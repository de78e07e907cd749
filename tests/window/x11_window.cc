// x11-window: what the window tests do to a window as a user would, on a
// bare X server without a window manager.
//   x11-window find PID   prints the id of PID's top-level window that takes
//                         close requests (decimal); exit 1 when there is none
//   x11-window close ID   asks the window to close, as a window manager's
//                         close button does (WM_DELETE_WINDOW)
//   x11-window describe ID  prints "size WxH", "minimum WxH" (what the window
//                         asks a window manager to keep) and "title TEXT"
//                         on three lines
//   x11-window snapshot ID  prints a hash of the window's pixels and how many
//                         colours they have (counted up to 1000): the same
//                         hash twice means nothing was painted in between
//   x11-window keys ID KEY...  gives the window the keyboard focus and
//                         presses each key as a keyboard would (XTest), a
//                         KEY such as "ctrl+2", "Tab" or "Return"
// Without a window manager top-level windows are children of the root.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <unordered_set>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

// Windows come and go while they are looked at (GTK makes short-lived
// helper windows at start-up): a request about a window that is gone fails
// that request only, instead of ending the program as Xlib's default does.
int ignoreError(Display*, XErrorEvent*) { return 0; }

bool hasPid(Display* display, Window window, unsigned long pid) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  const Atom property = XInternAtom(display, "_NET_WM_PID", False);
  if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &left, &data) !=
      Success) {
    return false;
  }
  const bool match = data != nullptr && format == 32 && count == 1 && *reinterpret_cast<unsigned long*>(data) == pid;
  if (data != nullptr) XFree(data);
  return match;
}

bool takesCloseRequests(Display* display, Window window) {
  Atom* protocols = nullptr;
  int count = 0;
  if (XGetWMProtocols(display, window, &protocols, &count) == 0) return false;
  const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  bool found = false;
  for (int i = 0; i < count; ++i) found = found || protocols[i] == deleteWindow;
  XFree(protocols);
  return found;
}

int find(Display* display, unsigned long pid) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return 1;
  int code = 1;
  for (unsigned int i = 0; i < count && code != 0; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) == 0 || attributes.map_state != IsViewable) continue;
    if (hasPid(display, children[i], pid) && takesCloseRequests(display, children[i])) {
      std::cout << children[i] << "\n";
      code = 0;
    }
  }
  if (children != nullptr) XFree(children);
  return code;
}

std::string title(Display* display, Window window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  const Atom property = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  if (XGetWindowProperty(display, window, property, 0, 1024, False, utf8, &type, &format, &count, &left, &data) !=
      Success) {
    return "";
  }
  std::string text = data != nullptr && format == 8 ? std::string(reinterpret_cast<char*>(data), count) : "";
  if (data != nullptr) XFree(data);
  return text;
}

int describe(Display* display, Window window) {
  XWindowAttributes attributes;
  XSizeHints hints{};
  long supplied = 0;
  if (XGetWindowAttributes(display, window, &attributes) == 0) return 1;
  std::cout << "size " << attributes.width << "x" << attributes.height << "\n";
  if (XGetWMNormalHints(display, window, &hints, &supplied) != 0 && (hints.flags & PMinSize) != 0) {
    std::cout << "minimum " << hints.min_width << "x" << hints.min_height << "\n";
  } else {
    std::cout << "minimum none\n";
  }
  std::cout << "title " << title(display, window) << "\n";
  return 0;
}

int snapshot(Display* display, Window window) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) == 0) return 1;
  XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (image == nullptr) return 1;
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  std::unordered_set<unsigned long> colours;
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      hash = (hash ^ pixel) * 1099511628211ull;
      if (colours.size() < 1000) colours.insert(pixel);
    }
  }
  XDestroyImage(image);
  std::cout << std::hex << hash << std::dec << " " << colours.size() << "\n";
  return 0;
}

int close(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  if (XSendEvent(display, window, False, NoEventMask, &event) == 0) return 1;
  XSync(display, False);
  return 0;
}

// press: one key with its modifiers ("ctrl+shift+z"), down and up again.
bool press(Display* display, const std::string& chord) {
  std::vector<KeyCode> held;
  size_t start = 0;
  while (true) {
    const size_t plus = chord.find('+', start);
    std::string name = chord.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    if (name == "ctrl") name = "Control_L";
    if (name == "shift") name = "Shift_L";
    if (name == "alt") name = "Alt_L";
    const KeySym sym = XStringToKeysym(name.c_str());
    if (sym == NoSymbol) return false;
    held.push_back(XKeysymToKeycode(display, sym));
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  for (KeyCode code : held) XTestFakeKeyEvent(display, code, True, CurrentTime);
  for (auto it = held.rbegin(); it != held.rend(); ++it) XTestFakeKeyEvent(display, *it, False, CurrentTime);
  XSync(display, False);
  return true;
}

int keys(Display* display, Window window, char** chords, int count) {
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  for (int i = 0; i < count; ++i) {
    if (!press(display, chords[i])) return 1;
    usleep(100000);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool pressing = argc > 3 && std::string(argv[1]) == "keys";
  if (argc != 3 && !pressing) {
    std::cerr << "usage: x11-window find PID | close ID | describe ID | snapshot ID | keys ID KEY...\n";
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::cerr << "x11-window: no display\n";
    return 2;
  }
  XSetErrorHandler(ignoreError);
  const std::string verb = argv[1];
  const unsigned long number = std::strtoul(argv[2], nullptr, 10);
  int code = 2;
  if (verb == "find") code = find(display, number);
  if (verb == "close") code = close(display, number);
  if (verb == "describe") code = describe(display, number);
  if (verb == "snapshot") code = snapshot(display, number);
  if (pressing) code = keys(display, number, argv + 3, argc - 3);
  XCloseDisplay(display);
  return code;
}
