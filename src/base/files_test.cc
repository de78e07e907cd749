// Reading whole files: sizes around the read sizes, files whose size the
// system does not know, and the errors.
#include "base/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace tarnel::base {
namespace {

std::string TempDir() {
  char name[] = "/tmp/tarnel-files-XXXXXX";
  return mkdtemp(name);
}

TEST(ReadFile, WholeContentOfAnySize) {
  const std::string dir = TempDir();
  for (size_t size : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{300000}}) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; i++) data[i] = static_cast<char>(i * 131 % 251);
    const std::string path = dir + "/f" + std::to_string(size);
    std::ofstream(path, std::ios::binary) << data;
    auto read = ReadFile(path);
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(*read, data) << size;
    std::remove(path.c_str());
  }
  rmdir(dir.c_str());
}

TEST(ReadFile, FileWithoutKnownSizeIsReadToItsEnd) {
  // Files under /proc report a size of 0 and still have content.
  auto read = ReadFile("/proc/self/status");
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_NE(read->find("Name:"), std::string::npos);
  EXPECT_EQ(read->back(), '\n');
}

TEST(ReadFile, Errors) {
  auto missing = ReadFile("/nonexistent/tarnel/file.xml");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(IsNotExist(missing.error())) << missing.error().message;
  auto folder = ReadFile("/tmp");
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().message, "read /tmp: Is a directory");
}

}  // namespace
}  // namespace tarnel::base
