/*
 * Checks the git attributes block as text in and text out, touching no file. A reference block is
 * assembled from the two marker lines and the current pattern list, and the functions that add and
 * remove the block are compared with it: as inverses on plain texts, on blocks the user has edited
 * or damaged, and on an older block that is brought up to date.
 */
#include "gitdriver/attributes_block.h"

#include <gtest/gtest.h>

namespace tarnel::gitdriver {
namespace {

// Both markers are spelled out rather than taken from the implementation, so changing their text
// there fails these tests.
const std::string kBegin = "# tarnel install: structural XML merge (tarnel uninstall removes this block)\n";
const std::string kEnd = "# end of tarnel install\n";

std::string driverLines() {
  std::string lines;
  for (const std::string& pattern : XmlPatterns()) lines += pattern + " merge=tarnel\n";
  return lines;
}

// Built during static initialisation, after kBegin and kEnd above it, so XmlPatterns() must
// already work before main runs.
const std::string kBlock = kBegin + driverLines() + kEnd;

TEST(AttributesBlock, InstallAddsOneBlockAndUninstallGivesTheTextBack) {
  const std::string cases[] = {
      "",
      "*.png binary\n",
      "*.png binary\n# a comment of the user\n*.sh text eol=lf\n",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    const std::string installed = WithDriverAttributes(text);
    EXPECT_EQ(installed, text + kBlock);
    EXPECT_EQ(WithDriverAttributes(installed), installed) << "installing twice changes nothing";
    EXPECT_EQ(WithoutDriverAttributes(installed), text);
    EXPECT_EQ(WithoutDriverAttributes(text), text) << "nothing to remove";
  }
}

TEST(AttributesBlock, UninstallKeepsWhatTheUserWroteAroundAndInsideTheBlock) {
  const struct {
    std::string name, text, uninstalled;
  } cases[] = {
      {"lines after the block", kBlock + "*.json merge=union\n", "*.json merge=union\n"},
      {"a line of the user inside", kBegin + "*.xml merge=tarnel\n*.cfg diff=ini\n*.svg merge=tarnel\n" + kEnd,
       "*.cfg diff=ini\n"},
      {"the same attribute outside the block stays", "*.xml merge=tarnel\n" + kBlock, "*.xml merge=tarnel\n"},
      {"a patterns list of another version", kBegin + "*.ts merge=tarnel\n" + kEnd, ""},
      {"end marker lost: only the driver lines after the begin",
       "a\n" + kBegin + "*.xml merge=tarnel\n*.ui merge=tarnel\nb\n*.svg merge=tarnel\n", "a\nb\n*.svg merge=tarnel\n"},
      {"last line end missing after the block", kBlock + "*.bin binary", "*.bin binary"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WithoutDriverAttributes(c.text), c.uninstalled);
  }
}

TEST(AttributesBlock, ReinstallRewritesTheBlockWhereItStands) {
  // The user's *.mine line sits inside the old block; the rewrite moves it to just after the end
  // marker, while the block keeps its place between *.png and *.sh.
  const std::string old = "*.png binary\n" + kBegin + "*.xml merge=tarnel\n*.mine text\n" + kEnd + "*.sh text\n";
  EXPECT_EQ(WithDriverAttributes(old), "*.png binary\n" + kBlock + "*.mine text\n*.sh text\n");
  // A text without its last line end gets one before the block.
  EXPECT_EQ(WithDriverAttributes("*.png binary"), "*.png binary\n" + kBlock);
}

}  // namespace
}  // namespace tarnel::gitdriver
