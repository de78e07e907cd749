// Real merges from the public history of open-source projects, replayed
// through the real `tarnel merge`: with no flag and with both flags that
// loosen the merge, each outcome is held to its row of real_merges.tsv,
// and the loosened merge to the line merge of version control. Every merge
// of the sample has its row, and every clean result is well-formed XML.
//
// The merges are read from the shared sample folder, never copied here;
// without it the test is skipped.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"
#include "xmltree/parse.h"

namespace tarnel::e2e {
namespace {

const std::string kSample = std::string(TARNEL_SHARED_DIR) + "/corpus-sample";
const std::string kTable = std::string(TARNEL_SOURCE_DIR) + "/tests/real_merges.tsv";

// Outcomes from worst to best: a clean result that differs from what people
// committed could go unnoticed, a conflict cannot.
const std::vector<std::string> kRanked = {"differs", "conflict", "same"};

int rank(const std::string& outcome) {
  return static_cast<int>(std::find(kRanked.begin(), kRanked.end(), outcome) - kRanked.begin());
}

struct Row {
  std::string scenario, plain, loosened, lines;
};

std::vector<Row> readTable() {
  std::vector<Row> rows;
  std::istringstream in(ReadText(kTable));
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.starts_with("#")) continue;
    std::istringstream fields(line);
    Row row;
    std::getline(fields, row.scenario, '\t');
    std::getline(fields, row.plain, '\t');
    std::getline(fields, row.loosened, '\t');
    std::getline(fields, row.lines, '\t');
    rows.push_back(row);
  }
  return rows;
}

// The comparison with the committed result: CR LF read as LF, whitespace
// at the end of the file dropped; everything else byte for byte.
std::string canonical(std::string text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out.push_back(text[i]);
  }
  while (!out.empty() && std::string_view(" \t\r\n").contains(out.back())) out.pop_back();
  return out;
}

std::string judged(const std::string& merged, const std::string& committed) {
  return canonical(merged) == canonical(committed) ? "same" : "differs";
}

// A copy of the scenario's three versions, writable, beside a rules file
// that does not exist yet.
struct Scenario {
  TempDir dir;
  std::string committed;
  explicit Scenario(const std::string& folder) : committed(ReadText(folder + "/result.xml")) {
    for (const char* name : {"base.xml", "local.xml", "remote.xml"})
      WriteText(dir / name, ReadText(folder + "/" + name));
  }
};

std::string tarnelOutcome(const std::string& folder, const std::vector<std::string>& flags) {
  Scenario s(folder);
  std::vector<std::string> args = {"merge",
                                   "--base",
                                   s.dir / "base.xml",
                                   "--local",
                                   s.dir / "local.xml",
                                   "--remote",
                                   s.dir / "remote.xml",
                                   "--rules",
                                   s.dir / "rules.xml"};
  args.insert(args.end(), flags.begin(), flags.end());
  const Outcome o = RunProgram(Program("tarnel"), args);
  if (o.code == 1) return "conflict";
  EXPECT_EQ(o.code, 0) << o.err;
  if (o.code != 0) return "error: " + o.err;
  const std::string merged = ReadText(s.dir / "local.xml");
  const auto parsed = xmltree::Parse(merged);
  EXPECT_TRUE(parsed.has_value()) << "a clean result that does not parse: " << parsed.error().message;
  return judged(merged, s.committed);
}

// The sample's merges as "project/merge" folder names, in order.
std::vector<std::string> sampleScenarios() {
  std::vector<std::string> names;
  for (const auto& project : std::filesystem::directory_iterator(kSample)) {
    if (!project.is_directory()) continue;
    for (const auto& merge : std::filesystem::directory_iterator(project.path())) {
      if (std::filesystem::exists(merge.path() / "base.xml")) {
        names.push_back(project.path().filename().string() + "/" + merge.path().filename().string());
      }
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The line merge of version control on the same files, when git is at
// hand; otherwise the table's record of it.
std::string linesOutcome(const std::string& folder, const Row& row) {
  Scenario s(folder);
  const Outcome o =
      RunProgram("/bin/sh", {"-c", "command -v git >/dev/null || exit 127; git merge-file -p \"$0\" \"$1\" \"$2\"",
                             s.dir / "local.xml", s.dir / "base.xml", s.dir / "remote.xml"});
  if (o.code == 127) return row.lines;
  return o.code == 0 ? judged(o.out, s.committed) : "conflict";
}

TEST(RealMerges, NoOutcomeWorseThanItsRowAndNoneWrongWhereLinesAreRight) {
  if (!std::filesystem::is_directory(kSample)) {
    GTEST_SKIP() << "the sample of real merges is not at " << kSample << "; nothing to replay";
  }
  const std::vector<Row> rows = readTable();
  ASSERT_FALSE(rows.empty()) << kTable;
  std::vector<std::string> tabled;
  for (const Row& row : rows) tabled.push_back(row.scenario);
  std::sort(tabled.begin(), tabled.end());
  EXPECT_EQ(tabled, sampleScenarios()) << "each merge of the sample has exactly one row";
  int loosenedRight = 0, linesRight = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.scenario);
    const std::string folder = kSample + "/" + row.scenario;
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << "the table names a scenario the sample lacks";
    const std::string plain = tarnelOutcome(folder, {});
    const std::string loosened = tarnelOutcome(folder, {"--relaxed", "--fallback", "lines"});
    const std::string lines = linesOutcome(folder, row);
    EXPECT_GE(rank(plain), rank(row.plain)) << "no flag: " << plain << ", table: " << row.plain;
    EXPECT_GE(rank(loosened), rank(row.loosened)) << "both flags: " << loosened << ", table: " << row.loosened;
    EXPECT_EQ(lines, row.lines) << "git merge-file";
    if (lines == "same") {
      EXPECT_NE(loosened, "differs") << "a wrong clean result where the line merge is right";
    }
    if (plain != row.plain || loosened != row.loosened) {
      std::cout << row.scenario << " improved: " << plain << "\t" << loosened << " (update its row)\n";
    }
    loosenedRight += loosened == "same";
    linesRight += lines == "same";
  }
  EXPECT_GE(loosenedRight, linesRight) << "both flags must be right at least as often as the line merge";
}

}  // namespace
}  // namespace tarnel::e2e
