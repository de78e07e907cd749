#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>

#include "base/files.h"
#include "base/quote.h"
#include "base/version.h"
#include "commands.h"
#include "xmltree/parse.h"

namespace tarnel::cmd {

namespace {

constexpr std::string_view kUsage =
    "Usage: tarnel inspect FILE | roundtrip INPUT OUTPUT | rules validate [FILE] | merge --base FILE "
    "--local FILE --remote FILE [--rules FILE] | git-driver --base FILE --local FILE --remote FILE "
    "--path PATH --policy FILE [--remote-label LABEL] [--rules FILE] [--verbose]";

using Handler = int (*)(const Args&, std::ostream&, std::ostream&);

// One row per command: the word, its arguments as the help shows them, one
// line saying what it does, and whether it takes flags (whose list its own
// parser prints when asked for help).
struct Command {
  std::string_view name;
  std::string_view arguments;
  std::string_view summary;
  Handler run;
  bool flags;
};

constexpr std::array kCommands = {
    Command{"inspect", "FILE", "print a JSON summary of an XML file", RunInspect, false},
    Command{"roundtrip", "INPUT OUTPUT", "parse a file and write it back; OUTPUT \"-\" is standard output",
            RunRoundtrip, false},
    Command{"rules", "validate [FILE]", "check a rules database (default: the per-user rules file)", RunRules, false},
    Command{"merge", "--base FILE --local FILE --remote FILE [flags]", "three-way merge of one XML file", RunMerge,
            true},
    Command{"git-driver", "--base %O --local %A --remote %B --path %P [flags]", "git's merge driver for XML files",
            RunGitDriver, true},
    Command{"install", "[--global]", "make git merge XML files with tarnel, here or for you (--global)", RunInstall,
            true},
    Command{"uninstall", "[--global]", "take away what install added", RunUninstall, true},
    Command{"solve", "FILE...", "merge again, structurally, files that git's own merge left conflicted", RunSolve,
            false},
    Command{"ui", "[merge|compare|rules] [flags]", "open the desktop application",
            [](const Args& a, std::ostream& o, std::ostream& e) { return RunLaunch("ui", a, o, e); }, true},
    Command{"compare", "--base FILE --local FILE --remote FILE --output FILE [flags]",
            "open the desktop application on the comparison",
            [](const Args& a, std::ostream& o, std::ostream& e) { return RunLaunch("compare", a, o, e); }, true},
    Command{"mergetool", "--base FILE --local FILE --remote FILE --output FILE [flags]",
            "merge in the desktop application and save the output",
            [](const Args& a, std::ostream& o, std::ostream& e) { return RunLaunch("mergetool", a, o, e); }, true},
};

const Command* find(std::string_view name) {
  for (const Command& c : kCommands) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// The flag syntax takes one or two hyphens; so does a request for help.
bool isHelpFlag(std::string_view arg) { return arg == "-h" || arg == "--help" || arg == "-help" || arg == "--h"; }

void printCommands(std::ostream& out) {
  out << "usage: tarnel COMMAND [ARGUMENTS]\n\nCommands:\n";
  size_t width = 0;
  for (const Command& c : kCommands) width = std::max(width, c.name.size());
  for (const Command& c : kCommands) {
    out << "  " << c.name << std::string(width - c.name.size() + 2, ' ') << c.summary << "\n";
  }
  out << "\n'tarnel help COMMAND' or 'tarnel COMMAND --help' shows a command's arguments and flags;\n"
         "'tarnel --version' prints the version. Exit codes: 0 success, 1 conflicts remain (nothing\n"
         "was written, or markers with --conflict-markers), 2 usage error or failure, 3 the desktop\n"
         "application ended without saving.\n";
}

// flagList keeps the lines of a flag parser's help that list the flags
// ("  -name string" and their indented help texts), dropping what the
// command writes around them.
std::string flagList(const std::string& text) {
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.starts_with("  -") || line.starts_with("    \t")) out += line + "\n";
  }
  return out;
}

// printCommand writes a command's help. A command with flags is asked for
// its flag list, so that help shows the same list, texts and defaults as
// the command's own usage errors.
void printCommand(const Command& c, std::ostream& out) {
  out << "usage: tarnel " << c.name << " " << c.arguments << "\n\n" << c.summary << "\n";
  if (!c.flags) return;
  std::ostringstream ignored, usage;
  c.run({"--help"}, ignored, usage);
  out << "\nFlags:\n" << flagList(usage.str());
}

int runHelp(const Args& topics, std::ostream& out, std::ostream& err) {
  if (topics.empty()) {
    printCommands(out);
    return 0;
  }
  const Command* c = topics.size() == 1 ? find(topics[0]) : nullptr;
  if (c == nullptr) {
    err << (topics.size() == 1 ? "unknown command " + base::Quote(topics[0]) : "usage: tarnel help [COMMAND]") << "\n";
    return 2;
  }
  printCommand(*c, out);
  return 0;
}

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
  if (base::IsVersionFlag(command)) {
    out << "tarnel " << base::kVersion << "\n";
    return 0;
  }
  if (isHelpFlag(command) || command == "help") return runHelp(rest, out, err);
  const Command* c = find(command);
  if (c == nullptr) {
    err << "unknown command " << base::Quote(command) << "\n";
    return 2;
  }
  // Help is asked for on its own, as with git; anywhere else among flags
  // the parser treats it as a usage error.
  if (rest.size() == 1 && isHelpFlag(rest[0])) {
    printCommand(*c, out);
    return 0;
  }
  return c->run(rest, out, err);
}

}  // namespace tarnel::cmd
