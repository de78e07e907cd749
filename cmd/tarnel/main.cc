#include <iostream>
#include <new>

#include "commands.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  int code = 2;
  try {
    tarnel::cmd::Args args(argv + 1, argv + argc);
    code = tarnel::cmd::Run(args, std::cout, std::cerr);
  } catch (const std::bad_alloc&) {
    // The last resort for memory that ran out: a failure like any other,
    // naming the file worked on, with the system's text for ENOMEM
    // ("merge local.xml: Cannot allocate memory").
    std::cerr << tarnel::cmd::OutOfMemory() << "\n";
  }
  std::cout.flush();
  std::cerr.flush();
  return code;
}
