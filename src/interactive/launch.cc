/*
 * Runs the desktop application as a child process and folds the ways it can end into the results
 * 0, 2 and 3. Launch settles the program path, has Arguments spell the options as a command line,
 * then judges what RunChild returned in a fixed order. LaunchWithInterrupt does the same with a
 * cancellation tied to the console interrupt.
 */
#include "interactive/launch.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace tarnel::interactive {

namespace {

// Empty options are left out, not passed as empty values; each path is an element of its own, so
// spaces in it need no quoting.
std::vector<std::string> Arguments(const std::string& program, const Options& o) {
  std::vector<std::string> argv = {program, o.Mode, "--rules", o.Rules};
  if (!o.StandaloneRules()) {
    argv.insert(argv.end(), {"--base", o.Base, "--local", o.Local, "--remote", o.Remote});
  }
  if (!o.UserRules.empty()) argv.insert(argv.end(), {"--user-rules", o.UserRules});
  if (!o.Output.empty()) argv.insert(argv.end(), {"--output", o.Output});
  if (o.Relaxed) argv.push_back("--relaxed");
  if (!o.Fallback.empty()) argv.insert(argv.end(), {"--fallback", o.Fallback});
  return argv;
}

}  // namespace

int Launch(const base::Cancellation* cancel, const std::string& program, std::ostream& out, std::ostream& err,
           const Options& options) {
  std::string path = program;
  if (path.empty()) {
    Result<std::string> dir = base::ExecutableDir();
    if (!dir) {
      err << dir.error().message << "\n";
      return 2;
    }
    path = *dir + "/tarnel-ui";
    // A console-only build or package has no desktop program beside tarnel.
    if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) {
      err << "настольное приложение не установлено: нет " << path << "\n";
      return 2;
    }
  }
  const Result<base::ExitStatus> exit =
      base::RunChild(path, Arguments(path, options), base::ChildIO{false, &out, &err}, cancel);
  // Order matters: exit code 0 counts as saved even if cancel fired meanwhile, and a killed child
  // must give 3 before its signal is reported below as a failure.
  if (exit && exit->Exited() && exit->code == 0) return 0;
  if (cancel != nullptr && cancel->Fired()) return 3;
  if (!exit || !exit->Exited()) {
    err << "не удалось запустить " << path << ": " << (exit ? exit->Describe() : exit.error().message) << "\n";
    return 2;
  }
  if (exit->code == 3) return 3;
  err << "интерактивное приложение завершилось с кодом " << exit->code << "\n";
  return 2;
}

int LaunchWithInterrupt(const std::string& program, std::ostream& out, std::ostream& err, const Options& options) {
  // Declared before scope, so it is destroyed after it.
  base::Cancellation cancel;
  base::InterruptScope scope(cancel);
  return Launch(&cancel, program, out, err, options);
}

}  // namespace tarnel::interactive
