// Reading whole files: sizes around the read sizes, files whose size the
// system does not know, and the errors, which callers tell apart by the
// system's error number in any locale.
#include "base/files.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tarnel::base {
namespace {

TEST(ReadFile, WholeContentOfAnySize) {
  const tarnel::testing::TempDir dir;
  for (size_t size : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{300000}}) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; i++) data[i] = static_cast<char>(i * 131 % 251);
    const std::string path = dir / "f" + std::to_string(size);
    std::ofstream(path, std::ios::binary) << data;
    auto read = ReadFile(path);
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(*read, data) << size;
  }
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
  EXPECT_EQ(missing.error().message, "open /nonexistent/tarnel/file.xml: No such file or directory");
  EXPECT_EQ(missing.error().errnum, ENOENT);
  EXPECT_TRUE(IsNotExist(missing.error()));
  auto folder = ReadFile("/tmp");
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().message, "read /tmp: Is a directory");
  EXPECT_EQ(folder.error().errnum, EISDIR);
  EXPECT_FALSE(IsNotExist(folder.error()));
}

TEST(IsNotExist, GoesByTheErrorNumberNotTheText) {
  const Result<void> stat = Stat("/nonexistent/tarnel");
  ASSERT_FALSE(stat.has_value());
  const Error missing = stat.error();
  EXPECT_TRUE(IsNotExist(missing));
  // A wrapped error keeps its cause.
  const Error wrapped = Wrap("rules: ", missing);
  EXPECT_EQ(wrapped.message, "rules: stat /nonexistent/tarnel: No such file or directory");
  EXPECT_TRUE(IsNotExist(wrapped));
  // The same words without the number are not the system's report.
  EXPECT_FALSE(IsNotExist(Error{"open x: No such file or directory"}));
  EXPECT_FALSE(IsNotExist(SystemError("open", "x", EACCES)));
  EXPECT_EQ(SystemError("open", "x", EACCES).errnum, EACCES);
}

// LocaleScope switches the whole process to a locale while it lives, as GTK
// does for the desktop application, and puts the previous one back.
class LocaleScope {
 public:
  explicit LocaleScope(const char* name) : previous_(std::setlocale(LC_ALL, nullptr)) {
    // LANGUAGE would choose the messages' language over the locale.
    if (const char* language = std::getenv("LANGUAGE")) language_ = language;
    ::unsetenv("LANGUAGE");
    active_ = std::setlocale(LC_ALL, name) != nullptr;
  }
  ~LocaleScope() {
    std::setlocale(LC_ALL, previous_.c_str());
    if (language_) ::setenv("LANGUAGE", language_->c_str(), 1);
  }
  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;

  bool Active() const { return active_; }

 private:
  std::string previous_;
  std::optional<std::string> language_;
  bool active_ = false;
};

TEST(IsNotExist, HoldsWhenTheSystemSpeaksRussian) {
  const tarnel::testing::TempDir dir;
  const std::string absent = dir / "absent.xml";
  const LocaleScope russian("ru_RU.UTF-8");
  ASSERT_TRUE(russian.Active()) << "the locale ru_RU.UTF-8 is not installed: run scripts/install-deps as root "
                                   "(it installs Debian's locales package and generates the locale)";
  const std::string reason = std::strerror(ENOENT);
  ASSERT_NE(reason, "No such file or directory")
      << "strerror is not translated under ru_RU.UTF-8 (Debian's libc-l10n, which locales depends on, is missing)";

  auto read = ReadFile(absent);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().message, "open " + absent + ": " + reason);  // the message is the system's text
  EXPECT_TRUE(IsNotExist(read.error()));
  auto stat = Stat(absent);
  ASSERT_FALSE(stat.has_value());
  EXPECT_TRUE(IsNotExist(stat.error()));
  auto folder = ReadFile(dir.path());
  ASSERT_FALSE(folder.has_value());
  EXPECT_FALSE(IsNotExist(folder.error()));
}

}  // namespace
}  // namespace tarnel::base
