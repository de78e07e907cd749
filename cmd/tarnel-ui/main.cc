// tarnel-ui: the desktop review application. Its program lives in run.h;
// this is the process around it.
#include <cerrno>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "base/version.h"
#include "run.h"

int main(int argc, char** argv) {
  // Before anything else: the version needs neither WebKitGTK nor a display.
  if (argc > 1 && tarnel::base::IsVersionFlag(argv[1])) {
    std::cout << "tarnel-ui " << tarnel::base::kVersion << "\n";
    return 0;
  }
  int code = tarnel::window::kExitFailure;
  try {
    code = tarnel::window::run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::bad_alloc&) {
    // The last resort for memory that ran out: a failure like any other,
    // with the system's text for ENOMEM ("Cannot allocate memory").
    std::cerr << std::strerror(ENOMEM) << "\n";
  }
  std::cout.flush();
  std::cerr.flush();
  return code;
}
