// Installing as a user would: cmake --install into a fresh prefix, then the
// installed programs, manual page and completion; and the Debian packages
// that cpack builds from the same rules, with their declared dependencies.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace tarnel::e2e {
namespace {

const std::string kBuild = TARNEL_BUILD_DIR;

Outcome Shell(const std::string& script, const std::vector<std::string>& args = {}) {
  std::vector<std::string> all = {"-c", script, "sh"};
  all.insert(all.end(), args.begin(), args.end());
  return RunProgram("/bin/sh", all);
}

// The commands as the program's help lists them ("  name  summary").
std::vector<std::string> Commands(const std::string& tarnel) {
  std::istringstream lines(RunProgram(tarnel, {"help"}).out);
  std::vector<std::string> out;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("  ") && line.size() > 2 && line[2] != ' ')
      out.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  return out;
}

class Installed : public ::testing::Test {
 protected:
  void SetUp() override {
    // By component: a whole install would replace the build's
    // install_manifest.txt, the list that make uninstall removes.
    std::vector<std::string> components = {"console"};
    if (kDesktopBuilt) components.push_back("desktop");
    for (const std::string& component : components) {
      const Outcome r = RunProgram(
          "/usr/bin/env", {"cmake", "--install", kBuild, "--prefix", prefix_.path(), "--component", component});
      ASSERT_EQ(r.code, 0) << r.out << r.err;
    }
  }
  TempDir prefix_;
};

TEST_F(Installed, ProgramsManualPageAndCompletion) {
  const std::string tarnel = prefix_ / "bin/tarnel";
  const Outcome version = RunProgram(tarnel, {"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, RunProgram(Program("tarnel"), {"--version"}).out);
  if (kDesktopBuilt) {
    for (const char* program : {"tarnel-ui", "tarnel-select"}) {
      EXPECT_EQ(RunProgram(prefix_ / (std::string("bin/") + program), {"--version"}).code, 0) << program;
    }
  }

  // The page reads without a warning and covers every command, the exit
  // codes, the files, the environment and the set-up in git.
  const Outcome page =
      RunProgram("/usr/bin/env", {"MANWIDTH=100", "man", "--warnings", "-l", prefix_ / "share/man/man1/tarnel.1"});
  ASSERT_EQ(page.code, 0) << page.err;
  EXPECT_EQ(page.err, "");
  for (const std::string section :
       {"NAME", "SYNOPSIS", "COMMANDS", "EXIT STATUS", "ENVIRONMENT", "FILES", "GIT SET-UP"}) {
    EXPECT_NE(page.out.find('\n' + section + '\n'), std::string::npos) << section;
  }
  const std::vector<std::string> commands = Commands(tarnel);
  ASSERT_FALSE(commands.empty());
  for (const std::string& command : commands) {
    EXPECT_NE(page.out.find("\n       " + command), std::string::npos) << command << " is not in the manual page";
  }

  // Bash completes commands and a command's flags from the installed program.
  const std::string complete =
      "source \"$1\"; COMP_WORDS=(\"$2\" $3); COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 )); _tarnel; "
      "echo \"${COMPREPLY[*]}\"";
  const std::string script = prefix_ / "share/bash-completion/completions/tarnel";
  EXPECT_EQ(RunProgram("/bin/bash", {"-c", complete, "bash", script, tarnel, "me"}).out, "merge mergetool\n");
  EXPECT_EQ(RunProgram("/bin/bash", {"-c", complete, "bash", script, tarnel, "merge --rel"}).out, "--relaxed\n");
  EXPECT_EQ(RunProgram("/bin/bash", {"-c", complete, "bash", script, tarnel, "rules v"}).out, "validate\n");
  EXPECT_TRUE(Exists(prefix_ / "share/zsh/vendor-completions/_tarnel"));
}

TEST(Packages, DeclareWhatTheProgramsLoad) {
  TempDir out;
  const Outcome built =
      RunProgram("/usr/bin/env", {"cpack", "-G", "DEB", "--config", kBuild + "/CPackConfig.cmake", "-B", out.path()});
  ASSERT_EQ(built.code, 0) << built.out << built.err;
  const Outcome console =
      Shell("dpkg-deb -f \"$1\"/tarnel_*.deb Depends && dpkg-deb -c \"$1\"/tarnel_*.deb", {out.path()});
  ASSERT_EQ(console.code, 0) << console.err;
  // Linked libraries come from dpkg-shlibdeps; libgit2, loaded at the first
  // line merge, and git, which the driver runs, are declared by hand.
  for (const char* text : {"libgit2-", "libexpat1", "libssl3", "git", "./usr/bin/tarnel\n",
                           "./usr/share/man/man1/tarnel.1\n", "./usr/share/bash-completion/completions/tarnel\n"}) {
    EXPECT_NE(console.out.find(text), std::string::npos) << text << "\n" << console.out;
  }
  EXPECT_EQ(console.out.find("tarnel-ui"), std::string::npos) << console.out;
  if (!kDesktopBuilt) return;
  const Outcome desktop =
      Shell("dpkg-deb -f \"$1\"/tarnel-ui_*.deb Depends && dpkg-deb -c \"$1\"/tarnel-ui_*.deb", {out.path()});
  ASSERT_EQ(desktop.code, 0) << desktop.err;
  for (const char* text :
       {"tarnel (= ", "libwebkit2gtk-4.1-0", "libgtk-3-0", "./usr/bin/tarnel-ui\n", "./usr/bin/tarnel-select\n"}) {
    EXPECT_NE(desktop.out.find(text), std::string::npos) << text << "\n" << desktop.out;
  }
}

}  // namespace
}  // namespace tarnel::e2e
