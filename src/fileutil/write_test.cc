#include "fileutil/write.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/files.h"
#include "support/temp_dir.h"

namespace tarnel::fileutil {
namespace {

class WriteTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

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

TEST_F(WriteTest, CreatesFolderChainAndFile) {
  const std::string path = dir_ / "a/b/c/out.xml";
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
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  // A reader holding the old file keeps seeing the old content whole.
  FILE* reader = fopen(path.c_str(), "r");
  ASSERT_NE(reader, nullptr);
  ASSERT_TRUE(Write(path, "new content"));
  char buf[32] = {};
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
  std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = Write(path, std::string(1 << 20, 'x'));
  setrlimit(RLIMIT_FSIZE, &old);
  ASSERT_FALSE(r);
  EXPECT_EQ(*base::ReadFile(path), "before");
  EXPECT_TRUE(Temporaries(dir_.path()).empty());
}

TEST_F(WriteTest, FolderThatIsAFileFails) {
  ASSERT_TRUE(Write(dir_ / "plain", "x"));
  auto r = Write(dir_ / "plain/child.xml", "y");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("Not a directory"), std::string::npos) << r.error().message;
}

}  // namespace
}  // namespace tarnel::fileutil
