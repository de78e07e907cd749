/*
 * Opens the WebKit library and fills the function table entry by entry, turning the first failure
 * into an error with the loader's text.
 */
#include "webkit.h"

#include <dlfcn.h>

#include <string>

#include "common/webkit_runtime.h"

namespace tarnel::window {

namespace {

std::string loaderMessage() {
  // dlerror clears the message as it returns it, so one call must serve both the null test and the
  // result.
  const char* message = dlerror();
  return message != nullptr ? message : "unknown loader error";
}

}  // namespace

Result<WebKit> loadWebKit() {
  // Never closed: GTK keeps WebKit's types registered for the process's life.
  void* library = dlopen(windowed::kWebKitLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return Fail(loaderMessage());
  WebKit webkit;
// The return leaves loadWebKit itself at the first missing symbol, so a caller never receives a
// partly filled table.
#define TARNEL_WEBKIT_RESOLVE(name)                                             \
  webkit.name = reinterpret_cast<decltype(webkit.name)>(dlsym(library, #name)); \
  if (webkit.name == nullptr) return Fail(loaderMessage());
  TARNEL_WEBKIT_FUNCTIONS(TARNEL_WEBKIT_RESOLVE)
#undef TARNEL_WEBKIT_RESOLVE
  return webkit;
}

}  // namespace tarnel::window
