#include <cerrno>
#include <cstring>
#include <string_view>

#include "base/files.h"
#include "base/quote.h"
#include "commands.h"
#include "xmltree/parse.h"

namespace tarnel::cmd {

namespace {

constexpr std::string_view kUsage =
    "Usage: tarnel inspect FILE | roundtrip INPUT OUTPUT | rules validate [FILE] | merge --base FILE "
    "--local FILE --remote FILE [--rules FILE] | git-driver --base FILE --local FILE --remote FILE "
    "--path PATH --policy FILE [--remote-label LABEL] [--rules FILE] [--verbose]";

std::string& outOfMemory() {
  static std::string message = std::strerror(ENOMEM);
  return message;
}

}  // namespace

void WorkingOn(const std::string& op, const std::string& path) {
  outOfMemory() = base::SystemError(op, path, ENOMEM).message;
}

const std::string& OutOfMemory() { return outOfMemory(); }

base::HeadCheck CheckedHead(std::string prefix) {
  return [prefix = std::move(prefix)](std::string_view head) -> Result<void> {
    if (Result<void> checked = xmltree::CheckHead(head); !checked) return Fail(Wrap(prefix, checked.error()));
    return {};
  };
}

int Run(const Args& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    err << kUsage << "\n";
    return 2;
  }
  const std::string& command = args[0];
  const Args rest(args.begin() + 1, args.end());
  if (command == "inspect") return RunInspect(rest, out, err);
  if (command == "roundtrip") return RunRoundtrip(rest, out, err);
  if (command == "rules") return RunRules(rest, out, err);
  if (command == "merge") return RunMerge(rest, out, err);
  if (command == "git-driver") return RunGitDriver(rest, out, err);
  if (command == "install") return RunInstall(rest, out, err);
  if (command == "uninstall") return RunUninstall(rest, out, err);
  if (command == "solve") return RunSolve(rest, out, err);
  if (command == "ui" || command == "compare" || command == "mergetool") {
    return RunLaunch(command, rest, out, err);
  }
  err << "unknown command " << base::Quote(command) << "\n";
  return 2;
}

}  // namespace tarnel::cmd
