// Every folder of tests/merge/cases is one merge of real files: base.xml,
// local.xml, remote.xml and rules.xml, with either expected.xml (the exact
// result bytes) or conflicts.txt (one "Path: Reason" line per conflict). An
// optional file options holding "relaxed" merges with Options::Relaxed.
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "base/files.h"
#include "merge/driver.h"
#include "merge/test_util.h"
#include "rules/database.h"
#include "xmltree/parse.h"

namespace tarnel::merge {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  auto data = base::ReadFile(p.string());
  EXPECT_TRUE(data.has_value()) << p << ": " << data.error().message;
  return data.has_value() ? *data : std::string();
}

std::vector<fs::path> caseFolders() {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(fs::path(TARNEL_SOURCE_DIR) / "tests/merge/cases")) {
    if (entry.is_directory()) out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(MergeCases, EveryFolder) {
  const std::vector<fs::path> folders = caseFolders();
  ASSERT_FALSE(folders.empty());
  for (const fs::path& dir : folders) {
    SCOPED_TRACE(dir.filename().string());
    auto db = rules::LoadBytes(read(dir / "rules.xml"));
    ASSERT_TRUE(db.has_value()) << db.error().message;
    const std::string base = read(dir / "base.xml"), local = read(dir / "local.xml"), remote = read(dir / "remote.xml");
    Options options;
    options.Relaxed = fs::exists(dir / "options") && read(dir / "options").starts_with("relaxed");
    auto r = MergeWithPendingConflicts(base, local, remote, *db, {}, options);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    if (fs::exists(dir / "expected.xml")) {
      EXPECT_EQ(testing::ConflictLines(r->Conflicts), "");
      EXPECT_EQ(r->Data, read(dir / "expected.xml"));
      EXPECT_TRUE(r->PreviewData.empty());
      // Written in pieces from what the merge kept, the same bytes.
      Options inPieces = options;
      inPieces.WriteInPieces = true;
      auto kept = MergeWithPendingConflicts(base, local, remote, *db, {}, inPieces);
      ASSERT_TRUE(kept.has_value()) << kept.error().message;
      std::string written;
      ASSERT_TRUE(kept->WriteData([&written](std::string_view piece) -> base::Result<void> {
        written.append(piece);
        return {};
      }));
      EXPECT_EQ(written, r->Data);
      continue;
    }
    EXPECT_EQ(testing::ConflictLines(r->Conflicts), read(dir / "conflicts.txt"));
    EXPECT_TRUE(r->Data.empty());
    // Differing roots, missing rules and a changed namespace context come
    // without a preview.
    if (r->PreviewData.empty()) {
      EXPECT_TRUE(r->NeedsRules || r->Conflicts.size() == 1);
      continue;
    }
    // The preview is a document in the local file's encoding.
    auto preview = xmltree::Parse(r->PreviewData);
    ASSERT_TRUE(preview.has_value()) << preview.error().message;
    auto localDoc = xmltree::Parse(local);
    ASSERT_TRUE(localDoc.has_value());
    EXPECT_EQ((*preview)->Format.Encoding, (*localDoc)->Format.Encoding);
    EXPECT_EQ((*preview)->Format.BOM, (*localDoc)->Format.BOM);
  }
}

}  // namespace
}  // namespace tarnel::merge
