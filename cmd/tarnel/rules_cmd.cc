#include "commands.h"

namespace tarnel::cmd {

int RunRules(const Args&, std::ostream&, std::ostream& err) {
  err << "rules: not implemented yet\n";
  return 2;
}

}  // namespace tarnel::cmd
