#include <iostream>

#include "commands.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  tarnel::cmd::Args args(argv + 1, argv + argc);
  const int code = tarnel::cmd::Run(args, std::cout, std::cerr);
  std::cout.flush();
  std::cerr.flush();
  return code;
}
