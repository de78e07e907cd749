#include "base/files.h"
#include "commands.h"
#include "rules/database.h"
#include "rules/store.h"

namespace tarnel::cmd {

int RunRules(const Args& args, std::ostream& out, std::ostream& err) {
  if (args.empty() || args[0] != "validate" || args.size() > 2) {
    err << "usage: rules validate [FILE]\n";
    return 2;
  }
  const std::string path = args.size() == 2 ? args[1] : rules::DefaultPath();
  WorkingOn("validate", path);
  // Loading alone takes a missing file for an empty database; a file that
  // is named for checking must exist.
  if (auto exists = base::Stat(path); !exists) {
    err << exists.error().message << "\n";
    return 2;
  }
  auto db = rules::Load(path);
  if (!db) {
    err << db.error().message << "\n";
    return 2;
  }
  out << "Valid rules database: " << db->Profiles.size() << " profiles\n";
  return 0;
}

}  // namespace tarnel::cmd
