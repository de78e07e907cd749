// tarnel-select: the merge tool a version-control client calls with the four
// files of a merge. XML results go to tarnel-ui (beside this program), all
// others to the compare tool given by --araxis (a bare name is looked up on
// PATH), with the arguments of its kind (compare_tool.h). tarnel-ui merges
// as the installed git driver does (--relaxed --fallback lines), so that a
// file the driver left in conflict opens where it stopped. It waits for the
// tool and exits with the tool's exit code, or 2 for its own failures, whose
// message goes to standard error and, on a desktop, into an error box.
#include <cerrno>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/flags.h"
#include "base/process.h"
#include "base/version.h"
#include "common/error_box.h"
#include "compare_tool.h"

namespace {

struct Flags {
  std::string base, local, remote, output, rules, araxis;
};

// Extension is the text from the last "." of path to its end, or empty when
// a folder separator comes first.
std::string_view Extension(std::string_view path) {
  for (size_t i = path.size(); i-- > 0;) {
    if (path[i] == '.') return path.substr(i);
    if (path[i] == '/' || path[i] == '\\') break;
  }
  return {};
}

bool IsXML(std::string_view path) {
  const std::string_view ext = Extension(path);
  if (ext.size() != 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    const char c = ext[i] >= 'A' && ext[i] <= 'Z' ? static_cast<char>(ext[i] - 'A' + 'a') : ext[i];
    if (c != ".xml"[i]) return false;
  }
  return true;
}

// Fail reports a failure of the selector itself.
int Fail(const std::string& message) {
  tarnel::windowed::ShowError("Tarnel / Araxis", message);
  return 2;
}

int Run(const std::vector<std::string>& args) {
  Flags f;
  tarnel::base::FlagSet flags("tarnel-select");
  flags.String("base", &f.base, "", "Common ancestor");
  flags.String("local", &f.local, "", "Our version");
  flags.String("remote", &f.remote, "", "Incoming version");
  flags.String("output", &f.output, "", "Merged file");
  flags.String("rules", &f.rules, "", "XML rules");
  flags.String("araxis", &f.araxis, "", "Araxis Compare executable");
  if (const tarnel::Result<void> parsed = flags.Parse(args); !parsed) {
    flags.PrintFailure(parsed.error(), std::cerr);
    return 2;
  }
  if (!flags.Args().empty() || f.base.empty() || f.local.empty() || f.remote.empty() || f.output.empty() ||
      f.rules.empty() || f.araxis.empty()) {
    return Fail("нужны --base, --local, --remote, --output, --rules, --araxis");
  }
  const tarnel::Result<std::string> dir = tarnel::base::ExecutableDir();
  if (!dir) return Fail(dir.error().message);

  std::string program;
  std::vector<std::string> argv;
  if (IsXML(f.output)) {
    program = *dir + "/tarnel-ui";
    argv = {program,    "merge",  "--rules",  f.rules,  "--base",    f.base,       "--local", f.local,
            "--remote", f.remote, "--output", f.output, "--relaxed", "--fallback", "lines"};
  } else {
    program = f.araxis;
    argv = tarnel::selector::compareToolArgv(program, {f.base, f.local, f.remote, f.output});
  }
  const tarnel::Result<tarnel::base::ExitStatus> exit =
      tarnel::base::RunChild(program, argv, tarnel::base::ChildIO{true, nullptr, nullptr}, nullptr);
  if (!exit) return Fail(exit.error().message);
  // A tool ended by a signal has no exit code: -1, which the system shows as 255.
  return exit->Exited() ? exit->code : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && tarnel::base::IsVersionFlag(argv[1])) {
    std::cout << "tarnel-select " << tarnel::base::kVersion << "\n";
    return 0;
  }
  int code = 2;
  try {
    code = Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::bad_alloc&) {
    // The last resort for memory that ran out: a failure like any other,
    // with the system's text for ENOMEM ("Cannot allocate memory").
    std::cerr << std::strerror(ENOMEM) << "\n";
  }
  std::cout.flush();
  std::cerr.flush();
  return code;
}
