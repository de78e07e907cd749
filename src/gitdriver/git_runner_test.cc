#include "gitdriver/git_runner.h"

#include <gtest/gtest.h>

namespace tarnel::gitdriver {
namespace {

TEST(RunGit, CapturesOutputAndExitCode) {
  auto version = RunGit("", {"--version"});
  ASSERT_TRUE(version.has_value()) << version.error().message;
  EXPECT_EQ(version->code, 0);
  EXPECT_TRUE(version->out.starts_with("git version ")) << version->out;

  // Outside any repository git fails with its message on standard error.
  auto outside = RunGit("/", {"rev-parse", "--git-dir"});
  ASSERT_TRUE(outside.has_value()) << outside.error().message;
  EXPECT_EQ(outside->code, 128);
  EXPECT_NE(outside->err.find("not a git repository"), std::string::npos) << outside->err;
  EXPECT_TRUE(outside->out.empty());
}

TEST(RunGit, OutputLargerThanAPipeComesBackWhole) {
  // check-ref-format echoes its argument: a name larger than a pipe's buffer
  // (and below the kernel's limit for one argument) must come back whole.
  std::vector<std::string> args = {"check-ref-format", "--normalize", "--allow-onelevel"};
  args.push_back(std::string(120000, 'a'));
  auto run = RunGit("", args);
  ASSERT_TRUE(run.has_value()) << run.error().message;
  EXPECT_EQ(run->code, 0);
  EXPECT_EQ(run->out, std::string(120000, 'a') + "\n");
}

TEST(RunGit, StartFailures) {
  auto missing = RunGit("/nonexistent-folder-for-test", {"--version"});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "start git: No such file or directory");
}

}  // namespace
}  // namespace tarnel::gitdriver
