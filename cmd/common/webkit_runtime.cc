#include "common/webkit_runtime.h"

#include <dlfcn.h>

#include <string>

#include "common/error_box.h"

namespace tarnel::windowed {

int RequireWebKit(const char* library) {
  // Every symbol is resolved now, so that a library with a missing
  // dependency fails here rather than at its first use.
  if (dlopen(library, RTLD_NOW | RTLD_GLOBAL) != nullptr) return 0;
  const char* reason = dlerror();
  ShowError("Tarnel", std::string("для окна Tarnel требуется WebKitGTK 4.1: ") + (reason ? reason : library));
  return 2;
}

}  // namespace tarnel::windowed
