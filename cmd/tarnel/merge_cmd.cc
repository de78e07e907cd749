#include "commands.h"

namespace tarnel::cmd {

int RunMerge(const Args&, std::ostream&, std::ostream& err) {
  err << "merge: not implemented yet\n";
  return 2;
}

}  // namespace tarnel::cmd
