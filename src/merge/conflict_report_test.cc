// Conflict lines as people read them: names as the document writes them,
// keys in predicates, lines and short values.
#include "merge/conflict_report.h"

#include <gtest/gtest.h>

#include "merge/test_util.h"

namespace tarnel::merge {
namespace {

using tarnel::testing::MakeRuleWithFields;
using tarnel::testing::OneProfileDatabase;

// One merge and the report expected of it. The lines field holds the complete text, each conflict
// line closed by a newline, so an extra or a missing conflict fails the comparison as well as a
// wrong word.
struct ReportCase {
  std::string name;
  std::string base, local, remote;
  rules::Database db;
  std::string lines;
};

// Runs a strict merge with no pending conflicts and feeds its conflicts, with the same three
// inputs, to the report. The function returns a value, so it cannot use ASSERT_TRUE; a failed
// merge is recorded by EXPECT_TRUE and then ends early with an empty text.
std::string linesOf(const ReportCase& c) {
  auto merged = MergeWithPendingConflicts(c.base, c.local, c.remote, c.db, {});
  EXPECT_TRUE(merged.has_value()) << merged.error().message;
  if (!merged) return "";
  std::string out;
  for (const std::string& line : ReadableConflictLines(c.base, c.local, c.remote, c.db, {}, merged->Conflicts)) {
    // The report gives lines without their ends, so they are put back here.
    out += line + "\n";
  }
  return out;
}

const std::string kPom =
    "<project xmlns=\"http://maven.apache.org/POM/4.0.0\">\n"
    "  <dependencies>\n"
    "    <dependency>\n"
    "      <artifactId>jol-core</artifactId>\n"
    "      <version>0.16</version>\n"
    "    </dependency>\n"
    "    <dependency>\n"
    "      <artifactId>junit</artifactId>\n"
    "      <version>4.13</version>\n"
    "    </dependency>\n"
    "  </dependencies>\n"
    "</project>\n";

// Changes the first occurrence only. A fragment that is not there fails the test and leaves the
// text as it was, so a case cannot quietly run on unedited input.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(ConflictReport, NamesElementsAsTheDocumentWritesThem) {
  // The POM elements are in this default namespace, so the key field has to name it too, although
  // the report prints artifactId without a prefix.
  const std::string ns = "http://maven.apache.org/POM/4.0.0";
  const rules::Database pom = OneProfileDatabase(
      "project", {MakeRuleWithFields("dependency", "element", {tarnel::testing::MakeField("artifactId", ns)})}, ns);
  const std::string manifest =
      "<manifest xmlns:android=\"urn:android\">\n"
      "  <activity android:name=\"Main\" android:label=\"a\"/>\n"
      "  <activity android:name=\"Other\"/>\n"
      "</manifest>\n";
  const rules::Database activities = OneProfileDatabase(
      "manifest", {MakeRuleWithFields("activity", "attribute", {tarnel::testing::MakeField("name", "urn:android")})});
  // Only one side gets this value; the other stays at the short 0.18, and still neither value is
  // printed.
  const std::string longer(70, 'x');
  const std::vector<ReportCase> cases = {
      {"a version both changed: the key in a predicate, lines and values", kPom, replaced(kPom, "0.16", "0.17"),
       replaced(replaced(kPom, "0.16", "0.18"), "  <dependencies>", "\n  <dependencies>"), pom,
       "Conflict at /project/dependencies/dependency[artifactId='jol-core']/version (local line 5: '0.17', remote "
       "line 6: '0.18'): text, CDATA or mixed content changed differently\n"},
      {"long values are left out", kPom, replaced(kPom, "0.16", longer), replaced(kPom, "0.16", "0.18"), pom,
       "Conflict at /project/dependencies/dependency[artifactId='jol-core']/version (local line 5, remote line 5): "
       "text, CDATA or mixed content changed differently\n"},
      {"a deleted element is not in that side", kPom, replaced(kPom, "4.13", "4.14"),
       replaced(
           kPom,
           "    <dependency>\n      <artifactId>junit</artifactId>\n      <version>4.13</version>\n    </dependency>\n",
           ""),
       pom,
       "Conflict at /project/dependencies/dependency[artifactId='junit'] (local line 7, not in remote): remote "
       "deletion conflicts with local edit\n"},
      {"prefixed names and a namespaced key attribute; the reason's attribute too", manifest,
       replaced(manifest, "label=\"a\"", "label=\"b\""), replaced(manifest, "label=\"a\"", "label=\"c\""), activities,
       "Conflict at /manifest/activity[@android:name='Main'] (local line 2: 'b', remote line 2: 'c'): attribute "
       "changed differently: android:label\n"},
      {"two additions with one key show both texts", kPom,
       replaced(kPom, "  </dependencies>",
                "    <dependency>\n      <artifactId>asm</artifactId>\n      <version>9</version>\n    </dependency>\n "
                " </dependencies>"),
       replaced(kPom, "  </dependencies>",
                "    <dependency>\n      <artifactId>asm</artifactId>\n      <version>8</version>\n    </dependency>\n "
                " </dependencies>"),
       pom,
       "Conflict at /project/dependencies/dependency[artifactId='asm'] (local line 11, remote line 11): different "
       "additions share an identity\n"},
      {"a missing key names the element that lacks it and its line", kPom,
       replaced(kPom, "      <artifactId>junit</artifactId>\n", ""), replaced(kPom, "0.16", "0.18"), pom,
       "Conflict at /project/dependencies/dependency (local line 7, without the key): missing key element "
       "artifactId\n"},
  };
  for (const ReportCase& c : cases) {
    // Names the case in a failure inside linesOf too, since the trace covers the calls made in
    // this scope.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(linesOf(c), c.lines);
  }
}

}  // namespace
}  // namespace tarnel::merge
