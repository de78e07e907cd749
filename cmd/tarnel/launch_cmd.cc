#include "commands.h"

namespace tarnel::cmd {

int RunLaunch(const std::string& mode, const Args&, std::ostream&, std::ostream& err) {
  err << mode << ": not implemented yet\n";
  return 2;
}

}  // namespace tarnel::cmd
