// What a run of tarnel loads: the line merge's library only when a merge
// falls back to lines. The dynamic loader reports every library it
// initialises (LD_DEBUG=libs).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace tarnel::e2e {
namespace {

Outcome TracedTarnel(const std::vector<std::string>& args) {
  return RunProgram(Program("tarnel"), args, RunOptions{"", {"LD_DEBUG=libs"}, 0});
}

bool Loaded(const Outcome& run, const std::string& library) {
  return run.err.find("calling init: ") != std::string::npos && run.err.find("/" + library) != std::string::npos;
}

TEST(Startup, ALineMergeAloneLoadsLibgit2) {
  TempDir dir;
  WriteText(dir / "base.xml", "<r>\n<item id=\"1\">\na\nb\nc\n</item>\n</r>\n");
  WriteText(dir / "local.xml", "<r>\n<item id=\"1\">\nA\nb\nc\n</item>\n</r>\n");
  WriteText(dir / "remote.xml", "<r>\n<item id=\"1\">\na\nb\nC\n</item>\n</r>\n");
  WriteText(dir / "added.xml", "<r>\n<item id=\"1\">\na\nb\nc\n</item>\n<item id=\"2\"/>\n</r>\n");
  auto merge = [&](const std::string& remote, const std::vector<std::string>& more) {
    std::vector<std::string> args = {"merge", "--base",  dir / "base.xml",  "--local",  dir / "local.xml", "--remote",
                                     remote,  "--rules", dir / "rules.xml", "--output", dir / "out.xml"};
    args.insert(args.end(), more.begin(), more.end());
    return TracedTarnel(args);
  };

  Outcome run = TracedTarnel({"inspect", dir / "base.xml"});
  ASSERT_EQ(run.code, 0);
  EXPECT_TRUE(Loaded(run, "libexpat.so"));  // the trace works
  EXPECT_FALSE(Loaded(run, "libgit2.so"));

  // A structural merge, even with the fallback allowed, needs no lines.
  run = merge(dir / "added.xml", {"--fallback", "lines"});
  ASSERT_EQ(run.code, 0);
  EXPECT_FALSE(Loaded(run, "libgit2.so"));

  // Both sides changed one text on different lines: merged by lines.
  run = merge(dir / "remote.xml", {"--fallback", "lines"});
  ASSERT_EQ(run.code, 0);
  EXPECT_TRUE(Loaded(run, "libgit2.so"));
  EXPECT_EQ(ReadText(dir / "out.xml"), "<r>\n<item id=\"1\">\nA\nb\nC\n</item>\n</r>\n");
}

}  // namespace
}  // namespace tarnel::e2e
