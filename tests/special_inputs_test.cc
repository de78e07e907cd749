// Inputs that are not regular files, given to the real tarnel: a FIFO, a
// device, a socket and a folder are refused at once with exit code 2, before
// anything is read from them; a link to a regular file is read as that file.
// The programs run under a time limit, so that a regression ends the test
// (exit 124 from `timeout`) instead of hanging it.
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include "support.h"

namespace tarnel::e2e {
namespace {

Outcome TarnelWithin10s(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"10", Program("tarnel")};
  all.insert(all.end(), args.begin(), args.end());
  return RunProgram("/usr/bin/timeout", all, RunOptions{});
}

// A listening Unix socket at path; -1 when none can be made.
int ListenAt(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof(addr.sun_path)) return -1;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 1) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

struct Inputs {
  TempDir dir;
  std::string fifo = dir / "fifo.xml", socket = dir / "socket.xml", folder = dir / "folder.xml";
  int listening = -1;
  Inputs() {
    WriteText(dir / "doc.xml", "<r/>\n");
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    listening = ListenAt(socket);
    EXPECT_GE(listening, 0);
    EXPECT_EQ(::mkdir(folder.c_str(), 0700), 0);
  }
  ~Inputs() { ::close(listening); }
};

TEST(SpecialInputs, AreRefusedByEveryCommandThatReadsADocument) {
  const Inputs in;
  const std::string doc = in.dir / "doc.xml", out = in.dir / "out.xml";
  const struct {
    std::string path, reason;
  } inputs[] = {
      {in.fifo, "not a regular file"},     {in.socket, "not a regular file"}, {"/dev/zero", "not a regular file"},
      {"/dev/null", "not a regular file"}, {in.folder, "Is a directory"},
  };
  for (const auto& input : inputs) {
    const std::string message = "read " + input.path + ": " + input.reason + "\n";
    // A rules file's errors say that it is the rules file.
    const std::string rulesMessage = "rules: " + message;
    const std::vector<std::pair<std::vector<std::string>, std::string>> commands = {
        {{"inspect", input.path}, message},
        {{"roundtrip", input.path, out}, message},
        {{"rules", "validate", input.path}, rulesMessage},
        {{"merge", "--base", input.path, "--local", doc, "--remote", doc, "--output", out}, message},
        {{"merge", "--base", doc, "--local", input.path, "--remote", doc, "--output", out}, message},
        {{"merge", "--base", doc, "--local", doc, "--remote", input.path, "--output", out}, message},
        {{"merge", "--base", doc, "--local", doc, "--remote", doc, "--rules", input.path, "--output", out},
         rulesMessage},
    };
    for (const auto& [args, expected] : commands) {
      const Outcome o = TarnelWithin10s(args);
      EXPECT_EQ(o.code, 2) << input.path << " " << args[0] << " " << args[1];
      EXPECT_EQ(o.err, expected) << args[0];
      EXPECT_EQ(o.out, "");
    }
  }
  EXPECT_FALSE(Exists(out));
}

TEST(SpecialInputs, ALinkToARegularFileIsThatFile) {
  TempDir dir;
  WriteText(dir / "doc.xml", "<a><b/></a>");
  ASSERT_EQ(::symlink((dir / "doc.xml").c_str(), (dir / "link.xml").c_str()), 0);
  const Outcome o = TarnelWithin10s({"inspect", dir / "link.xml"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.out.find("\"Elements\": 2"), std::string::npos) << o.out;

  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink((dir / "fifo").c_str(), (dir / "to-fifo.xml").c_str()), 0);
  const Outcome fifo = TarnelWithin10s({"inspect", dir / "to-fifo.xml"});
  EXPECT_EQ(fifo.code, 2);
  EXPECT_EQ(fifo.err, "read " + dir / "to-fifo.xml" + ": not a regular file\n");
}

}  // namespace
}  // namespace tarnel::e2e
