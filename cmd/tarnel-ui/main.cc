// tarnel-ui: the desktop review application. Its program lives in run.h;
// this is the process around it.
#include <cerrno>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "run.h"

int main(int argc, char** argv) {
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
