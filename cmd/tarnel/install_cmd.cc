// install and uninstall: register `tarnel git-driver` with git for the
// repository the command runs in, or with --global for the user, and take
// that registration away again. Each prints the changes it made, one a line,
// on standard output; running either a second time changes nothing.
#include <cstdlib>
#include <string>
#include <vector>

#include "base/flags.h"
#include "base/process.h"
#include "commands.h"
#include "gitdriver/git_runner.h"
#include "gitdriver/install.h"

namespace tarnel::cmd {

namespace {

struct InstallFlags {
  bool global = false;
};

// parseInstallFlags reads --global; false when the command must end with 2
// (the flag parser has written why).
bool parseInstallFlags(const std::string& command, const Args& args, InstallFlags& flags, std::ostream& err) {
  base::FlagSet fs(command);
  fs.Bool("global", &flags.global, false,
          "for the user (global configuration and attributes) instead of this repository");
  if (auto parsed = fs.Parse(args); !parsed) {
    fs.PrintFailure(parsed.error(), err);
    return false;
  }
  if (!fs.Args().empty()) {
    err << "usage: tarnel " << command << " [--global]\n";
    return false;
  }
  return true;
}

std::string home() {
  const char* h = std::getenv("HOME");
  return h == nullptr ? "" : h;
}

int report(const std::string& command, const Result<std::vector<std::string>>& changes, const std::string& unchanged,
           std::ostream& out, std::ostream& err) {
  if (!changes) {
    err << "tarnel " << command << ": " << changes.error().message << "\n";
    return 2;
  }
  for (const std::string& change : *changes) out << change << "\n";
  if (changes->empty()) out << unchanged << "\n";
  return 0;
}

}  // namespace

int RunInstall(const Args& args, std::ostream& out, std::ostream& err) {
  InstallFlags flags;
  if (!parseInstallFlags("install", args, flags, err)) return 2;
  const Result<std::string> exeDir = base::ExecutableDir();
  if (!exeDir) {
    err << exeDir.error().message << "\n";
    return 2;
  }
  if (flags.global && home().empty()) {
    err << "tarnel install: HOME is not set\n";
    return 2;
  }
  const auto changes = gitdriver::Install(gitdriver::GitIn(""), flags.global, *exeDir + "/tarnel", home());
  return report("install", changes, "nothing changed: the driver is installed already", out, err);
}

int RunUninstall(const Args& args, std::ostream& out, std::ostream& err) {
  InstallFlags flags;
  if (!parseInstallFlags("uninstall", args, flags, err)) return 2;
  const auto changes = gitdriver::Uninstall(gitdriver::GitIn(""), flags.global);
  return report("uninstall", changes, "nothing changed: the driver is not installed", out, err);
}

}  // namespace tarnel::cmd
