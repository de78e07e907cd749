// The test host as the browser tests drive it: the address on its first
// line, the exit code of the session when the page saves or cancels or a
// signal arrives, and exit code 2 for arguments it cannot start with.
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "support/session_files.h"
#include "support/temp_dir.h"

// Runs the ui-host binary as a child process and checks it from outside, through its standard
// output, HTTP requests, signals and exit status. Host writes the input files, starts the child
// and reaps it; parse turns the printed line into the port and token that post needs, so a test
// reads the first line before it sends a request. Each test declares its TempDir before its Host,
// so the child has ended before the folder object is destroyed.
extern char** environ;

namespace tarnel::ui {
namespace {

using tarnel::testing::ReadText;
using tarnel::testing::TempDir;
using tarnel::testing::WriteText;

const char kDocument[] = "<catalog>\n  <item id=\"1\" price=\"10\"/>\n</catalog>\n";
const char kRules[] = R"(<tarnel version="2"><profile root="catalog">
<rule selector="item" mode="attribute" order="significant"><field name="id"/></rule></profile></tarnel>)";

// One run of ui-host over a merge without conflicts, with its preferences
// in the temporary folder.
class Host {
 public:
  explicit Host(const TempDir& dir, std::vector<std::string> args = {}) {
    // Without arguments, base, local and remote get the same text, so the merge has nothing to
    // conflict over. Arguments given by a test are passed on as they are, and no input files are
    // written.
    if (args.empty()) {
      for (const char* name : {"base", "local", "remote"}) WriteText(dir / (std::string(name) + ".xml"), kDocument);
      WriteText(dir / "rules.xml", kRules);
      args = {"merge",           "--base",   dir / "base.xml",   "--local",
              dir / "local.xml", "--remote", dir / "remote.xml", "--rules",
              dir / "rules.xml", "--output", dir / "out.xml"};
    }
    args.insert(args.begin(), std::string(TARNEL_BIN_DIR) + "/ui-host");
    std::vector<char*> argv;
    // The pointers are taken only after the insert above, which may move the strings; args must
    // then stay unchanged until the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string config = "XDG_CONFIG_HOME=" + (dir / "config");
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) {
      // An inherited setting is dropped, so the child sees only the entry added below.
      if (!std::string_view(*e).starts_with("XDG_CONFIG_HOME=")) env.push_back(*e);
    }
    env.push_back(config.data());
    env.push_back(nullptr);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate on descriptor 1 does not inherit close-on-exec, so it survives into the child
    // while both original pipe ends close there.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // posix_spawn returns an error number rather than setting errno; 0 means success.
    spawned_ = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), env.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    stdout_ = out[0];
  }
  ~Host() {
    // After ExitCode has reaped the child, its pid may belong to another process and must not be
    // signalled.
    if (spawned_ && !waited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(stdout_);
  }

  bool spawned() const { return spawned_; }
  pid_t pid() const { return pid_; }

  // Reads single bytes so that nothing past the newline is consumed. It blocks without a time
  // limit until a newline or the end of the output; a host that exits silently yields "".
  std::string FirstLine() {
    std::string line;
    char c;
    while (::read(stdout_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  // ExitCode waits up to 20 seconds; -1 when the host did not end by itself.
  int ExitCode() {
    for (int i = 0; i < 2000; ++i) {
      int status = 0;
      // With WNOHANG, waitpid returns 0 while the child still runs. Death by a signal also gives
      // -1 below.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

 private:
  pid_t pid_ = 0;
  bool spawned_ = false;
  bool waited_ = false;
  int stdout_ = -1;
};

// The parts of "http://127.0.0.1:PORT/#TOKEN".
struct Address {
  int port = 0;
  std::string token;
};

Address parse(const std::string& line) {
  const std::string prefix = "http://127.0.0.1:";
  const auto hash = line.find("/#");
  // A line of another form gives port 0 and an empty token, which the tests' check for 64
  // characters catches.
  if (!line.starts_with(prefix) || hash == std::string::npos) return {};
  return {std::stoi(line.substr(prefix.size(), hash - prefix.size())), line.substr(hash + 2)};
}

httplib::Result post(const Address& a, const std::string& path, const std::string& body = "") {
  httplib::Client client("127.0.0.1", a.port);
  return client.Post(path, {{"Authorization", "Bearer " + a.token}}, body, "application/json");
}

TEST(UIHost, ASaveEndsItWithZero) {
  TempDir dir;
  Host host(dir);
  ASSERT_TRUE(host.spawned());
  const Address address = parse(host.FirstLine());
  ASSERT_EQ(address.token.size(), 64u);
  auto compared = post(address, "/api/compare");
  ASSERT_TRUE(compared);
  ASSERT_EQ(compared->status, 200) << compared->body;
  auto saved = post(address, "/api/save", R"({"Choice":"merged"})");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->body, "{\"Saved\":true}\n");
  EXPECT_EQ(host.ExitCode(), 0);
  EXPECT_EQ(ReadText(dir / "out.xml"), kDocument);
}

TEST(UIHost, ACancelEndsItWithThree) {
  TempDir dir;
  Host host(dir);
  const Address address = parse(host.FirstLine());
  auto cancelled = post(address, "/api/cancel");
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->body, "{\"Cancelled\":true}\n");
  EXPECT_EQ(host.ExitCode(), 3);
}

TEST(UIHost, ASignalClosesTheSession) {
  for (int signal : {SIGTERM, SIGINT}) {
    TempDir dir;
    Host host(dir);
    // Waiting for the address ensures that the session and server exist before the signal is sent.
    ASSERT_EQ(parse(host.FirstLine()).token.size(), 64u);
    ::kill(host.pid(), signal);
    EXPECT_EQ(host.ExitCode(), 3) << signal;
  }
}

TEST(UIHost, ArgumentsItCannotStartWithEndItWithTwo) {
  TempDir dir;
  Host host(dir, {"merge", "--base", dir / "missing.xml"});
  // The error goes to standard error, which is not captured, so the pipe just ends.
  EXPECT_EQ(host.FirstLine(), "");
  EXPECT_EQ(host.ExitCode(), 2);
}

}  // namespace
}  // namespace tarnel::ui
