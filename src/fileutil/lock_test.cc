#include "fileutil/lock.h"

#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "base/files.h"
#include "support/temp_dir.h"

namespace tarnel::fileutil {
namespace {

using std::chrono::milliseconds;

bool Exists(const std::string& path) { return base::Stat(path).has_value(); }

TEST(LockFileTest, HeldLockIsRefusedAndRemovedByItsOwner) {
  const testing::TempDir dir;
  const std::string path = dir / "out.xml.lock";
  auto lock = std::make_optional(LockFile::Acquire(path));
  ASSERT_TRUE(lock->has_value()) << lock->error().message;
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);

  // Retrying does not help while the owner keeps it, and a refused attempt
  // leaves the holder's file alone.
  for (int attempts : {1, 3}) {
    auto second = LockFile::Acquire(path, attempts, milliseconds(1));
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().message, "open " + path + ": File exists");
    EXPECT_TRUE(Exists(path));
  }

  // Moving hands the removal over: the moved-from object must not remove
  // the file early.
  std::optional<LockFile> owner(std::move(**lock));
  lock.reset();
  EXPECT_TRUE(Exists(path));
  owner.reset();
  EXPECT_FALSE(Exists(path));
  EXPECT_TRUE(LockFile::Acquire(path).has_value());
  EXPECT_FALSE(Exists(path));
}

TEST(LockFileTest, ErrorsOtherThanAHeldLockEndTheAttemptsAtOnce) {
  const testing::TempDir dir;
  const std::string path = dir / "missing/out.xml.lock";
  // With an hour between attempts, a retry would stall the test.
  auto lock = LockFile::Acquire(path, 10, std::chrono::hours(1));
  ASSERT_FALSE(lock.has_value());
  EXPECT_EQ(lock.error().message, "open " + path + ": No such file or directory");
}

TEST(LockFileTest, RetriesSucceedWhenTheHolderLetsGo) {
  const testing::TempDir dir;
  const std::string path = dir / "settings.xml.lock";
  auto held = std::make_optional(LockFile::Acquire(path));
  ASSERT_TRUE(held->has_value());
  std::optional<Result<LockFile>> waited;
  std::thread waiter([&] { waited.emplace(LockFile::Acquire(path, 1000, milliseconds(5))); });
  std::this_thread::sleep_for(milliseconds(50));
  held.reset();
  waiter.join();
  ASSERT_TRUE(waited->has_value()) << waited->error().message;
  EXPECT_TRUE(Exists(path));
  waited.reset();
  EXPECT_FALSE(Exists(path));
}

}  // namespace
}  // namespace tarnel::fileutil
