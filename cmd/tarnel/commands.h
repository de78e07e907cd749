// The commands of the console tool. Each takes the arguments after its
// command word and returns the process exit code: 0 success, 1 conflicts
// remain and nothing was written, 2 usage error or failure (message on err),
// 3 passed through from the desktop application.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/files.h"

namespace tarnel::cmd {

using Args = std::vector<std::string>;

// Run dispatches on the first argument (the command word, case-sensitive).
int Run(const Args& args, std::ostream& out, std::ostream& err);

// WorkingOn names the file a command reads or merges, for the message that
// memory which ran out anywhere ends the program with: OutOfMemory is then
// "<op> <path>: Cannot allocate memory", before any command named one the
// reason alone. The message is made here, while there is memory for it.
void WorkingOn(const std::string& op, const std::string& path);
const std::string& OutOfMemory();

// CheckedHead is ReadFile's look at the head of a long XML document: it must
// parse as far as it goes (xmltree::CheckHead), or the file is refused by
// its first bytes; the failure carries prefix ("base: ") as the merge's.
base::HeadCheck CheckedHead(std::string prefix = "");

int RunInspect(const Args& args, std::ostream& out, std::ostream& err);
int RunRoundtrip(const Args& args, std::ostream& out, std::ostream& err);
int RunRules(const Args& args, std::ostream& out, std::ostream& err);
int RunMerge(const Args& args, std::ostream& out, std::ostream& err);
int RunGitDriver(const Args& args, std::ostream& out, std::ostream& err);
int RunInstall(const Args& args, std::ostream& out, std::ostream& err);
int RunUninstall(const Args& args, std::ostream& out, std::ostream& err);
int RunSolve(const Args& args, std::ostream& out, std::ostream& err);
// mode is "ui", "compare" or "mergetool".
int RunLaunch(const std::string& mode, const Args& args, std::ostream& out, std::ostream& err);

// WriteStandardOutput writes a result that the output path "-" sends to
// standard output, and reports a stream that could not take it.
Result<void> WriteStandardOutput(std::ostream& out, std::string_view data);

}  // namespace tarnel::cmd
