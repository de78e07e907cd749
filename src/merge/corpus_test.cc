// The engine over real merges from public histories (read in place from the
// shared corpus, never copied): every merge of well-formed files completes
// without an error, clean results parse, and the outcome is printed.
#include <algorithm>
#include <filesystem>
#include <iostream>

#include <gtest/gtest.h>

#include "base/files.h"
#include "merge/driver.h"
#include "merge/test_util.h"
#include "xmltree/parse.h"

namespace tarnel::merge {
namespace {

namespace fs = std::filesystem;

// Gathers the merge directories two levels below the root, then merges each one strictly and
// relaxed. The rules database is empty, so a repeated element can be identified only through
// inference.
TEST(Corpus, RealMerges) {
  const fs::path root = fs::path(TARNEL_SHARED_DIR) / "corpus-sample";
  if (!fs::exists(root)) GTEST_SKIP() << "no corpus at " << root;
  std::vector<fs::path> merges;
  for (const auto& project : fs::directory_iterator(root)) {
    if (!project.is_directory()) continue;
    for (const auto& m : fs::directory_iterator(project.path())) {
      // base.xml marks a directory as a merge; local.xml and remote.xml must then be readable too,
      // or the test stops.
      if (fs::exists(m.path() / "base.xml")) merges.push_back(m.path());
    }
  }
  // Directory iteration has no defined order; sorting keeps the printed report comparable between
  // runs.
  std::sort(merges.begin(), merges.end());
  int clean = 0, conflicted = 0, needRules = 0, sameAsCommitted = 0;
  for (const fs::path& dir : merges) {
    const std::string name = dir.parent_path().filename().string() + "/" + dir.filename().string();
    SCOPED_TRACE(name);
    std::string data[3];
    const char* files[3] = {"base.xml", "local.xml", "remote.xml"};
    bool wellFormed = true;
    for (int i = 0; i < 3; i++) {
      auto bytes = base::ReadFile((dir / files[i]).string());
      ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
      data[i] = std::move(*bytes);
      // Once one input fails to parse, the remaining ones are still read but no longer parsed
      // here.
      wellFormed = wellFormed && xmltree::Parse(data[i]).has_value();
    }
    auto r = MergeWithPendingConflicts(data[0], data[1], data[2], tarnel::testing::EmptyDatabase(), {});
    if (!wellFormed) {
      EXPECT_FALSE(r.has_value());
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error().message;
    // Not asserted: without a readable result.xml, a clean merge is reported as differing from the
    // committed one.
    auto committed = base::ReadFile((dir / "result.xml").string());
    auto outcomeOf = [&committed](const Result& m) -> std::string {
      // Comes before the conflicts, because a merge that lacks rules also lists its missing rules
      // as conflicts.
      if (m.NeedsRules) return "needs rules";
      if (!m.Conflicts.empty()) {
        return std::to_string(m.Conflicts.size()) + " conflicts, first: " + m.Conflicts[0].Path + ": " +
               m.Conflicts[0].Reason;
      }
      // A clean result must itself be well-formed; this applies to the relaxed run as well, which
      // goes through the same lambda.
      EXPECT_TRUE(xmltree::Parse(m.Data).has_value());
      return committed.has_value() && *committed == m.Data ? "clean, same as committed"
                                                           : "clean, differs from committed";
    };
    std::string outcome = outcomeOf(*r);
    if (r->NeedsRules) {
      needRules++;
    } else if (!r->Conflicts.empty()) {
      conflicted++;
    } else {
      clean++;
      // Matches the exact text that outcomeOf returns, so the two strings must change together.
      if (outcome == "clean, same as committed") sameAsCommitted++;
    }
    // Relaxed never fails where the strict merge succeeds.
    Options relaxed;
    // The other options keep their defaults, so conflicts here are not retried by lines.
    relaxed.Relaxed = true;
    auto rr = MergeWithPendingConflicts(data[0], data[1], data[2], tarnel::testing::EmptyDatabase(), {}, relaxed);
    ASSERT_TRUE(rr.has_value()) << rr.error().message;
    outcome += "; relaxed: " + outcomeOf(*rr);
    std::cout << "  " << name << ": " << outcome << "\n";
  }
  std::cout << "corpus: " << merges.size() << " merges, " << clean << " clean (" << sameAsCommitted
            << " byte-identical to the committed result), " << conflicted << " with conflicts, " << needRules
            << " needing rules\n";
  EXPECT_EQ(clean + conflicted + needRules, static_cast<int>(merges.size()));
}

}  // namespace
}  // namespace tarnel::merge
