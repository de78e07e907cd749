#include "commands.h"

namespace tarnel::cmd {

int RunGitDriver(const Args&, std::ostream&, std::ostream& err) {
  err << "git-driver: not implemented yet\n";
  return 2;
}

}  // namespace tarnel::cmd
