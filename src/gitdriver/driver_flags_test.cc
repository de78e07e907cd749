/*
 * Checks the driver's flags from command line to merge arguments. Each test defines the flags on a
 * fresh flag set, parses a list of arguments, and then looks at the members, the verdict of
 * CheckFallback or the list MergeArgs returns. Where that list is compared, the path arguments are
 * the same with and without options, so an option can only add to the end.
 */
#include "gitdriver/driver_flags.h"

#include <gtest/gtest.h>

namespace tarnel::gitdriver {
namespace {

// The files and the rules as a driver line gives them; --path is among them but has no counterpart
// in kPathArgs, since the merge does not receive it.
const std::vector<std::string> kSides = {"--base", "o.xml",  "--local", "a.xml",   "--remote",
                                         "b.xml",  "--path", "p.xml",   "--rules", "r.xml"};
// a.xml appears twice, as --local and as --output: the merge writes over git's local file.
const std::vector<std::string> kPathArgs = {"merge", "--base",   "o.xml", "--local", "a.xml", "--remote",
                                            "b.xml", "--output", "a.xml", "--rules", "r.xml"};

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(DriverFlags, MergeOptionsArePassedOnOnlyWhenGiven) {
  // The options are expected in the order MergeArgs writes them, not the order given:
  // -fallback=lines -relaxed comes out as --relaxed --fallback lines.
  const struct {
    std::string name;
    std::vector<std::string> flags;
    std::vector<std::string> options;  // what follows the path arguments of the merge
  } cases[] = {
      {"neither", {}, {}},
      {"relaxed", {"--relaxed"}, {"--relaxed"}},
      {"relaxed switched off again", {"--relaxed", "--relaxed=false"}, {}},
      {"line fallback", {"--fallback", "lines"}, {"--fallback", "lines"}},
      {"both, one hyphen and an equals sign", {"-fallback=lines", "-relaxed"}, {"--relaxed", "--fallback", "lines"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DriverFlags f;
    base::FlagSet fs("git-driver");
    f.Define(fs, "/opt/tarnel");
    ASSERT_TRUE(fs.Parse(with(kSides, c.flags)).has_value());
    ASSERT_TRUE(f.CheckFallback(fs).has_value());
    EXPECT_EQ(f.MergeArgs(false), kPathArgs);
    EXPECT_EQ(f.MergeArgs(true), with(kPathArgs, c.options));
  }
}

TEST(DriverFlags, FallbackOtherThanLinesIsRefused) {
  // Matching is exact, so "Lines" fails on its capital letter; an explicitly empty value counts as
  // given; and of two values the last one, "none", is judged.
  const struct {
    std::vector<std::string> flags;
    std::string message;
  } cases[] = {
      {{"--fallback", "xml"}, "--fallback accepts only \"lines\", not \"xml\""},
      {{"--fallback", "Lines"}, "--fallback accepts only \"lines\", not \"Lines\""},
      {{"--fallback="}, "--fallback accepts only \"lines\", not \"\""},
      {{"--fallback", "lines", "--fallback", "none"}, "--fallback accepts only \"lines\", not \"none\""},
  };
  for (const auto& c : cases) {
    DriverFlags f;
    base::FlagSet fs("git-driver");
    f.Define(fs, "/opt/tarnel");
    // Parsing accepts these values; the refusal comes from CheckFallback alone.
    ASSERT_TRUE(fs.Parse(with(kSides, c.flags)).has_value()) << c.message;
    const auto checked = f.CheckFallback(fs);
    ASSERT_FALSE(checked.has_value()) << c.message;
    EXPECT_EQ(checked.error().message, c.message);
  }
}

TEST(DriverFlags, DefaultsAndAliases) {
  DriverFlags f;
  base::FlagSet fs("git-driver");
  f.Define(fs, "/opt/tarnel");
  ASSERT_TRUE(fs.Parse({"--result", "x.xml", "-r", "main", "-b", "B", "-l", "L"}).has_value());
  EXPECT_EQ(f.policy, "/opt/tarnel/merge-policy.xml");
  EXPECT_EQ(f.rules, "");
  EXPECT_EQ(f.path, "x.xml");
  EXPECT_EQ(f.remoteLabel, "main");
  EXPECT_FALSE(f.relaxed);
  EXPECT_EQ(f.fallback, "");
  // An absent flag passes, although fallback is as empty here as after --fallback=, which is
  // refused.
  EXPECT_TRUE(f.CheckFallback(fs).has_value());
}

TEST(DriverFlags, MarkerOptionsGoWithConflictMarkersOnly) {
  // In the second case %S, %X and %Y equal their placeholders and vanish, while the size 7 is
  // kept. The last case has a style, a size and labels but no --conflict-markers, and expects no
  // options at all.
  const struct {
    std::string name;
    std::vector<std::string> flags;
    std::string style;
    std::vector<std::string> options;
  } cases[] = {
      {"markers with git's values",
       {"--conflict-markers", "--marker-size", "9", "--base-label", "merged common ancestors", "--local-label", "HEAD",
        "--remote-label", "feature"},
       "diff3",
       {"--conflict-markers", "--conflict-style", "diff3", "--marker-size", "9", "--base-label",
        "merged common ancestors", "--local-label", "HEAD", "--remote-label", "feature"}},
      {"placeholders older git leaves unexpanded",
       {"--conflict-markers", "--marker-size", "7", "--base-label", "%S", "--local-label", "%X", "--remote-label",
        "%Y"},
       "",
       {"--conflict-markers", "--marker-size", "7"}},
      {"labels without markers are not handed on",
       {"--marker-size", "9", "--local-label", "HEAD", "--remote-label", "feature"},
       "zdiff3",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DriverFlags f;
    base::FlagSet fs("git-driver");
    f.Define(fs, "/opt/tarnel");
    ASSERT_TRUE(fs.Parse(with(kSides, c.flags)).has_value());
    // No flag carries the style, so it is put into the member after parsing.
    f.conflictStyle = c.style;
    EXPECT_EQ(f.MergeArgs(false), kPathArgs);
    EXPECT_EQ(f.MergeArgs(true), with(kPathArgs, c.options));
  }
}

TEST(DriverFlags, RepositoryRulesAreReadButNeverLearnedInto) {
  DriverFlags f;
  base::FlagSet fs("git-driver");
  f.Define(fs, "/opt/tarnel");
  ASSERT_TRUE(fs.Parse({"--base", "o.xml", "--local", "a.xml", "--remote", "b.xml", "--path", "p.xml", "--relaxed"})
                  .has_value());
  // The command line had no --rules, the situation this call is for; it also sets noLearn, which
  // is why --no-learn appears only in the list with options.
  f.UseRepositoryRules("/repo/.tarnel/rules.xml");
  const std::vector<std::string> paths =
      with({"merge", "--base", "o.xml", "--local", "a.xml", "--remote", "b.xml", "--output", "a.xml"},
           {"--rules", "/repo/.tarnel/rules.xml"});
  EXPECT_EQ(f.MergeArgs(false), paths);
  EXPECT_EQ(f.MergeArgs(true), with(paths, {"--relaxed", "--no-learn"}));
}

}  // namespace
}  // namespace tarnel::gitdriver
