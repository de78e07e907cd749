// The embedded assets are the files of the assets folder, byte for byte,
// with content types by extension.
#include "ui/assets.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "ui/embedded_files.h"

namespace tarnel::ui {
namespace {

// Walks the folder in the source tree and looks each regular file up by its bare name. Files are
// read in binary mode so that no line ending is translated before the bytes are compared.
TEST(Assets, EveryFileOfTheFolderIsEmbeddedByteForByte) {
  const std::filesystem::path folder = std::filesystem::path(TARNEL_SOURCE_DIR) / "src/ui/assets";
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string name = entry.path().filename().string();
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    auto asset = FindAsset(name);
    ASSERT_TRUE(asset.has_value()) << name;
    EXPECT_EQ(asset->Data, bytes) << name;
  }
  // The loop shows only that each file of the folder is embedded; equal counts also rule out an
  // embedded entry whose file is gone from the folder.
  EXPECT_EQ(EmbeddedFiles().size(), files);
}

TEST(Assets, OnlyPlainNamesAreFound) {
  // Lookup does no path clean-up or case folding, so each near miss of "index.html" fails.
  for (const char* name : {"", "/index.html", "./index.html", "../ui/assets/index.html", "assets/index.html",
                           "index.html/", "INDEX.HTML", "index.htm"}) {
    EXPECT_FALSE(FindAsset(name).has_value()) << name;
  }
}

TEST(Assets, ContentTypeFollowsTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"index.html", "text/html; charset=utf-8"}, {"app.js", "text/javascript; charset=utf-8"},
      {"style.css", "text/css; charset=utf-8"},   {"icon.svg", "image/svg+xml"},
      {"notes.txt", "application/octet-stream"},  {"html", "application/octet-stream"},
  };
  // "html" has no dot, so it matches no extension and gets the fallback type.
  for (const auto& [name, type] : cases) EXPECT_EQ(ContentTypeOf(name), type) << name;
}

}  // namespace
}  // namespace tarnel::ui
