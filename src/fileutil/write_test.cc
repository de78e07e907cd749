#include "fileutil/write.h"

#include <dirent.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

#include "base/files.h"
#include "fileutil/folders.h"
#include "support/temp_dir.h"

namespace tarnel::fileutil {
namespace {

class WriteTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test goes on with an empty folder
  // path.
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  // Lists the names directly in folder that carry the prefix of Write's temporary files. A folder
  // that cannot be opened also gives an empty list, so callers must name one that exists.
  std::vector<std::string> Temporaries(const std::string& folder) {
    std::vector<std::string> found;
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) return found;
    while (dirent* e = readdir(d)) {
      if (std::string(e->d_name).starts_with(".tarnel-")) found.push_back(e->d_name);
    }
    closedir(d);
    return found;
  }

  const testing::TempDir dir_;
};

// A file goes only into a folder that is there: a mistyped path must not
// end as a new folder tree. Folders are made on purpose, by MakeFolders.
TEST_F(WriteTest, AMissingFolderIsRefusedNotCreated) {
  const std::string path = dir_ / "a/b/c/out.xml";
  auto refused = Write(path, "<r/>");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "write " + path + ": folder " + (dir_ / "a/b/c") + " does not exist");
  EXPECT_FALSE(base::Stat(dir_ / "a"));

  // Behind a dangling link, the folder of the link's target counts.
  ASSERT_EQ(symlink("a/b/out.xml", (dir_ / "link.xml").c_str()), 0);
  refused = Write(dir_ / "link.xml", "<r/>");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "write " + (dir_ / "a/b/out.xml") + ": folder " + (dir_ / "a/b") + " does not exist");
  EXPECT_FALSE(base::Stat(dir_ / "a"));

  ASSERT_TRUE(MakeFolders(dir_ / "a/b/c"));
  ASSERT_TRUE(Write(path, "<r/>"));
  EXPECT_EQ(*base::ReadFile(path), "<r/>");
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "a/b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(Temporaries(dir_ / "a/b/c").empty());
}

TEST_F(WriteTest, ReplacesAndKeepsPermissions) {
  const std::string path = dir_ / "out.xml";
  ASSERT_TRUE(Write(path, "old"));
  // 0640 differs from the 0600 the temporary file is opened with and from the 0644 a new file gets
  // under the usual umask, so finding it later shows it was carried over.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  // A reader holding the old file keeps seeing the old content whole.
  FILE* reader = fopen(path.c_str(), "r");
  ASSERT_NE(reader, nullptr);
  ASSERT_TRUE(Write(path, "new content"));
  char buf[32] = {};
  // Three bytes are all of "old"; a file rewritten in place would have delivered the eleven bytes
  // of "new content".
  EXPECT_EQ(fread(buf, 1, sizeof buf, reader), 3u);
  EXPECT_STREQ(buf, "old");
  fclose(reader);
  EXPECT_EQ(*base::ReadFile(path), "new content");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_TRUE(Temporaries(dir_.path()).empty());
}

TEST_F(WriteTest, ReadOnlyTargetIsRefusedAndUnchanged) {
  const std::string path = dir_ / "ro.xml";
  ASSERT_TRUE(Write(path, "keep"));
  // With no write bit left, Write refuses on the mode alone, so the test also holds for root, whom
  // access(2) would let through.
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  auto r = Write(path, "changed");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("Permission denied"), std::string::npos) << r.error().message;
  EXPECT_EQ(*base::ReadFile(path), "keep");
  EXPECT_TRUE(Temporaries(dir_.path()).empty());
}

TEST_F(WriteTest, FailedWriteLeavesTargetAndNoTemporary) {
  const std::string path = dir_ / "big.xml";
  ASSERT_TRUE(Write(path, "before"));
  // Simulate a full disk: a file size limit makes write(2) fail with EFBIG.
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit small = old;
  small.rlim_cur = 1024;
  // By default SIGXFSZ would end the test process; once it is ignored, write(2) returns the error
  // instead.
  std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The data is 1048576 bytes against a limit of 1024, so the failure comes with the temporary
  // file partly filled and before the rename.
  auto r = Write(path, std::string(1 << 20, 'x'));
  // The limit is lifted before the assertions, since a fatal one returns at once and would leave
  // it in force for later tests.
  setrlimit(RLIMIT_FSIZE, &old);
  ASSERT_FALSE(r);
  EXPECT_EQ(*base::ReadFile(path), "before");
  EXPECT_TRUE(Temporaries(dir_.path()).empty());
}

// Content given in pieces lands whole; content that fails part way leaves
// the old file and no temporary, whatever pieces were written before.
TEST_F(WriteTest, PiecesLandWholeOrNotAtAll) {
  const std::string path = dir_ / "pieces.xml";
  ASSERT_TRUE(Write(path, "before"));
  auto ok = WriteInPieces(path, [](const Put& put) -> Result<void> {
    for (std::string_view piece : {"<r>", "text", "</r>"}) {
      if (auto r = put(piece); !r) return r;
    }
    return {};
  });
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(*base::ReadFile(path), "<r>text</r>");
  auto failed = WriteInPieces(path, [](const Put& put) -> Result<void> {
    if (auto r = put(std::string(1 << 16, 'x')); !r) return r;
    return Fail("invalid UTF-8 source");
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "invalid UTF-8 source");
  EXPECT_EQ(*base::ReadFile(path), "<r>text</r>");
  EXPECT_TRUE(Temporaries(dir_.path()).empty());
}

TEST_F(WriteTest, FolderThatIsAFileFails) {
  ASSERT_TRUE(Write(dir_ / "plain", "x"));
  // The parent "plain" exists as a file, so MakeFolders fails before a temporary file is created.
  auto r = Write(dir_ / "plain/child.xml", "y");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("Not a directory"), std::string::npos) << r.error().message;
}

// Renaming over a device, FIFO or socket would replace it for every other
// user of it; such a target is refused, also behind a link, and stays.
TEST_F(WriteTest, OnlyRegularFilesAreReplaced) {
  // Write examines its target without opening it, so a FIFO with no reader cannot block the test.
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = dir_ / "socket";
  // The strict comparison leaves room for the terminating zero that the zeroed address already
  // holds.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(symlink("fifo", (dir_ / "fifo-link").c_str()), 0);
  ASSERT_EQ(mkdir((dir_ / "folder").c_str(), 0700), 0);
  // The messages name the resolved path: links are followed before the target is checked, so
  // "fifo-link" is reported as "fifo".
  struct {
    std::string path, message;
    mode_t type;
  } cases[] = {
      {dir_ / "fifo", "write " + (dir_ / "fifo") + ": not a regular file", S_IFIFO},
      {dir_ / "socket", "write " + (dir_ / "socket") + ": not a regular file", S_IFSOCK},
      {dir_ / "fifo-link", "write " + (dir_ / "fifo") + ": not a regular file", S_IFIFO},
      {dir_ / "folder", "open " + (dir_ / "folder") + ": Is a directory", S_IFDIR},
  };
  for (const auto& c : cases) {
    auto r = Write(c.path, "data");
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().message, c.message);
    struct stat st {};
    // stat follows links, which is why S_IFIFO is the expected type for "fifo-link" as well.
    ASSERT_EQ(stat(c.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.type) << c.path;
    // An explicit mode must not get round the refusal.
    auto withMode = Write(c.path, "data", 0600);
    ASSERT_FALSE(withMode) << c.path;
    EXPECT_EQ(withMode.error().message, c.message);
  }
  close(sock);
  // Only root may make a device node; a copy of the null device in the
  // temporary folder stands for /dev/null, which a test must not risk.
  if (geteuid() == 0 && mknod((dir_ / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    auto r = Write(dir_ / "null", "data");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "write " + (dir_ / "null") + ": not a regular file");
    struct stat st {};
    ASSERT_EQ(stat((dir_ / "null").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }
  EXPECT_TRUE(Temporaries(dir_.path()).empty());
}

// A link is followed: the file it leads to gets the content and keeps its
// permissions, the link stays a link, the temporary file is made beside the
// target. Relative targets count from the link's folder; a dangling link
// gets its target created.
TEST_F(WriteTest, LinksAreWrittenThrough) {
  ASSERT_EQ(mkdir((dir_ / "real").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir_ / "links").c_str(), 0700), 0);
  ASSERT_TRUE(Write(dir_ / "real/out.xml", "old"));
  ASSERT_EQ(chmod((dir_ / "real/out.xml").c_str(), 0640), 0);
  ASSERT_EQ(symlink("../real/out.xml", (dir_ / "links/relative").c_str()), 0);
  ASSERT_EQ(symlink((dir_ / "links/relative").c_str(), (dir_ / "links/chain").c_str()), 0);
  ASSERT_EQ(symlink("../real/made.xml", (dir_ / "links/dangling").c_str()), 0);
  const struct {
    const char* link;
    const char* target;
  } cases[] = {
      {"links/relative", "real/out.xml"},
      {"links/chain", "real/out.xml"},
      {"links/dangling", "real/made.xml"},
  };
  for (const auto& c : cases) {
    const std::string content = std::string("through ") + c.link;
    ASSERT_TRUE(Write(dir_ / c.link, content)) << c.link;
    struct stat st {};
    ASSERT_EQ(lstat((dir_ / c.link).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.link;
    EXPECT_EQ(*base::ReadFile(dir_ / c.target), content);
    EXPECT_TRUE(Temporaries(dir_ / "links").empty());
  }
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "real/out.xml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // A loop of links is reported, and nothing is created.
  ASSERT_EQ(symlink("loop-b", (dir_ / "loop-a").c_str()), 0);
  ASSERT_EQ(symlink("loop-a", (dir_ / "loop-b").c_str()), 0);
  EXPECT_FALSE(Write(dir_ / "loop-a", "x"));
  ASSERT_EQ(lstat((dir_ / "loop-a").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_TRUE(Temporaries(dir_.path()).empty());
}

TEST_F(WriteTest, GivenPermissionsReplaceTheTargets) {
  const std::string path = dir_ / "copy.xml";
  ASSERT_TRUE(Write(path, "old"));
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  // The first mode narrows 0644 and the second widens the resulting 0600, so the given bits must
  // be set exactly rather than combined with the old ones.
  for (mode_t mode : {mode_t{0600}, mode_t{0640}}) {
    ASSERT_TRUE(Write(path, "new", mode));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode);
  }
  // With no file to replace, the given mode must also win over the default derived from the umask.
  ASSERT_TRUE(Write(dir_ / "fresh.xml", "new", 0600));
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "fresh.xml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace tarnel::fileutil
