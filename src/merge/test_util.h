// Helpers shared by the merge engine's tests; builders of rules and
// databases are in support/rules_builders.h.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "merge/driver.h"
#include "merge/engine.h"
#include "rules/database.h"
#include "support/rules_builders.h"
#include "xmltree/parse.h"

namespace tarnel::merge::testing {

// The identity scope of a test: a profile's rules (none when null) and the
// structural paths.
inline std::shared_ptr<const IdentityScope> Scope(const rules::Profile* profile = nullptr, PathSet structural = {}) {
  return std::make_shared<const IdentityScope>(
      IdentityScope{profile != nullptr ? *profile : rules::Profile{}, std::move(structural)});
}

// "Path: Reason" per conflict, one per line.
inline std::string ConflictLines(const std::vector<Conflict>& conflicts) {
  std::string out;
  for (const Conflict& c : conflicts) out += c.Path + ": " + c.Reason + "\n";
  return out;
}

// One merge and what it must give: the merged text when conflicts is
// empty, otherwise the "Path: Reason" lines.
struct MergeCase {
  std::string name;
  std::string base, local, remote;
  rules::Database db;
  std::string data;       // expected merged text
  std::string conflicts;  // expected conflict lines
};

inline void RunMergeCase(const MergeCase& c) {
  SCOPED_TRACE(c.name);
  auto result = MergeStructurally(c.base, c.local, c.remote, c.db, {});
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(ConflictLines(result->Conflicts), c.conflicts);
  EXPECT_EQ(result->Data, c.conflicts.empty() ? c.data : "");
  EXPECT_EQ(result->PreviewData.empty(), c.conflicts.empty());
}

// The engine driven directly on three parsed documents, for what the driver
// cannot reach on its own.
struct DirectMerge {
  std::unique_ptr<xmltree::Document> docs[3];
  merge::engine engine;

  DirectMerge(std::string_view b, std::string_view l, std::string_view r, rules::Profile profile = {},
              PathSet structural = {})
      : engine(std::make_shared<const IdentityScope>(IdentityScope{std::move(profile), std::move(structural)})) {
    std::string_view texts[3] = {b, l, r};
    for (int i = 0; i < 3; i++) {
      auto doc = xmltree::Parse(texts[i]);
      EXPECT_TRUE(doc.has_value()) << doc.error().message;
      docs[i] = std::move(*doc);
    }
  }
  void mergeRoots() { engine.node(docs[0]->Root, docs[1]->Root, docs[2]->Root); }
  void mergeChild(size_t i) {
    engine.node(docs[0]->Root->Children()[i], docs[1]->Root->Children()[i], docs[2]->Root->Children()[i]);
  }
  std::string local() const { return docs[1]->Text(); }
};

}  // namespace tarnel::merge::testing
