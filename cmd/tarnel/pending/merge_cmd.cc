// Stand-in for the batch merge while the packages it needs are not built.
#include "commands.h"

namespace tarnel::cmd {

int RunMerge(const Args&, std::ostream&, std::ostream& err) {
  err << "merge: not available in this build\n";
  return 2;
}

}  // namespace tarnel::cmd
