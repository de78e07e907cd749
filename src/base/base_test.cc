/*
 * Pins the exact text and parsing results that callers of the quoting, flag, JSON and digest
 * helpers depend on, so a changed character in a message or in usage output fails here. The flag
 * tests bind local variables to a FlagSet, call Parse, then read the outcome from those variables,
 * while Args and IsSet describe the latest Parse. Failed parses are followed through to
 * PrintFailure, whose output is compared with that of Usage. The JSON cases cover both directions,
 * writing with escapes and refusing loose input.
 */
#include <sstream>

#include <gtest/gtest.h>

#include "base/crypto.h"
#include "base/flags.h"
#include "base/json.h"
#include "base/quote.h"

namespace tarnel::base {
namespace {

// Readable UTF-8 passes through unchanged, while control bytes and bytes that are not valid UTF-8
// become \x escapes. The bytes e2 80 a8 are valid UTF-8 for the line separator U+2028, yet they
// are escaped too, by code point.
TEST(Quote, EscapesLikeMessagesExpect) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\tnl\ncr\r", "\"tab\\tnl\\ncr\\r\""},
      {std::string("\x01\x7f", 2), "\"\\x01\\x7f\""},
      {"Привет", "\"Привет\""},
      {"\xff", "\"\\xff\""},
      {"\xe2\x80\xa8", "\"\\u2028\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.out) << c.in;
  EXPECT_EQ(QuoteList({"a", "b c"}), "[\"a\" \"b c\"]");
  EXPECT_EQ(QuoteList({}), "[]");
}

TEST(Flags, SyntaxVariants) {
  std::string base, local;
  bool verbose = false;
  FlagSet fs("merge");
  fs.String("base", &base, "", "common ancestor XML");
  fs.String("local", &local, "dflt", "local XML");
  fs.Bool("verbose", &verbose, false, "report more");
  // A string flag takes its value from the next argument or after "=", and the later b2 replaces
  // b1. A bare boolean takes no value, so "rest" is not consumed by -verbose; it ends the flags,
  // which leaves "-x" an ordinary argument.
  ASSERT_TRUE(fs.Parse({"-base", "b1", "--local=l", "--base=b2", "-verbose", "rest", "-x"}));
  EXPECT_EQ(base, "b2");
  EXPECT_EQ(local, "l");
  EXPECT_TRUE(verbose);
  EXPECT_EQ(fs.Args(), (std::vector<std::string>{"rest", "-x"}));
  // Parsing again replaces the earlier Args. The "--" itself is dropped, and "-base" after it is
  // no longer a flag lacking its argument.
  ASSERT_TRUE(fs.Parse({"-verbose=false", "--", "-base"}));
  EXPECT_FALSE(verbose);
  EXPECT_EQ(fs.Args(), (std::vector<std::string>{"-base"}));
}

TEST(Flags, IsSetNamesTheFlagsOfTheLastParse) {
  std::string base, local;
  bool verbose = false;
  FlagSet fs("merge");
  fs.String("base", &base, "", "common ancestor XML");
  fs.String("local", &local, "", "local XML");
  fs.String("l", &local, "", "alias of -local");
  fs.Bool("verbose", &verbose, false, "report more");
  ASSERT_TRUE(fs.Parse({"--base=", "-verbose=false", "-l", "x", "--", "--local", "y"}));
  EXPECT_TRUE(fs.IsSet("base"));  // set to its default value, still set
  EXPECT_TRUE(fs.IsSet("verbose"));
  EXPECT_TRUE(fs.IsSet("l"));
  EXPECT_FALSE(fs.IsSet("local"));  // an alias counts under its own name; after "--" nothing is a flag
  EXPECT_FALSE(fs.IsSet("nope"));
  ASSERT_TRUE(fs.Parse({"--local", "z"}));
  EXPECT_FALSE(fs.IsSet("base"));
  EXPECT_TRUE(fs.IsSet("local"));
}

TEST(Flags, FailuresGiveTheMessageAndPrintItWithTheFlagList) {
  const struct {
    std::vector<std::string> args;
    std::string message;
    std::string printed;  // what PrintFailure writes before the flag list
  } cases[] = {
      {{"-nope"}, "flag provided but not defined: -nope", "flag provided but not defined: -nope\n"},
      {{"-base"}, "flag needs an argument: -base", "flag needs an argument: -base\n"},
      {{"--verbose=maybe"},
       "invalid boolean value \"maybe\" for -verbose: parse error",
       "invalid boolean value \"maybe\" for -verbose: parse error\n"},
      {{"-h"}, "help requested", ""},
      {{"--help"}, "help requested", ""},
      {{"---x"}, "bad flag syntax: ---x", "bad flag syntax: ---x\n"},
  };
  for (const auto& c : cases) {
    std::string base;
    bool verbose;
    FlagSet fs("merge");
    fs.String("base", &base, "", "common ancestor XML");
    fs.Bool("verbose", &verbose, false, "report more");
    const Result<void> parsed = fs.Parse(c.args);
    ASSERT_FALSE(parsed) << c.message;
    EXPECT_EQ(parsed.error().message, c.message);
    std::ostringstream err;
    fs.PrintFailure(parsed.error(), err);
    std::ostringstream usage;
    fs.Usage(usage);
    // A help request has an empty printed part, so only the flag list is written; other failures
    // put their message line before it.
    EXPECT_EQ(err.str(), c.printed + usage.str());
    EXPECT_TRUE(usage.str().starts_with("Usage of merge:\n  -base string\n    \tcommon ancestor XML\n")) << usage.str();
  }
}

TEST(Flags, AHelpFlagOfTheCommandIsAFlag) {
  bool help = false;
  FlagSet fs("tool");
  fs.Bool("help", &help, false, "explain");
  ASSERT_TRUE(fs.Parse({"-help"}));
  EXPECT_TRUE(help);
  // Defining -help does not define -h, which still counts as a request for help.
  const Result<void> parsed = fs.Parse({"-h"});
  ASSERT_FALSE(parsed);
  std::ostringstream err;
  fs.PrintFailure(parsed.error(), err);
  EXPECT_EQ(err.str(), "Usage of tool:\n  -help\n    \texplain\n");
}

TEST(Flags, AliasesShareOneValueLastWins) {
  std::string path;
  FlagSet fs("git-driver");
  fs.String("path", &path, "", "path in the repository");
  fs.String("result", &path, "", "alias of -path");
  ASSERT_TRUE(fs.Parse({"-result", "a", "-path", "b", "-result", "c"}));
  EXPECT_EQ(path, "c");
}

TEST(Json, EscapesMarkupAndSeparators) {
  Json j = Json::object();
  j["Root"] = "{urn:a&b}<r>";
  j["Sep"] = "\xe2\x80\xa8";
  j["A"] = 1;
  EXPECT_EQ(DumpJSON(j), "{\"Root\":\"{urn:a\\u0026b}\\u003cr\\u003e\",\"Sep\":\"\\u2028\",\"A\":1}");
  EXPECT_EQ(DumpJSON(Json::array({"x"}), 2), "[\n  \"x\"\n]");
}

TEST(Json, StrictReading) {
  EXPECT_TRUE(ParseJSON("{\"a\":1}"));
  EXPECT_FALSE(ParseJSON("{\"a\":1} {}"));
  EXPECT_FALSE(ParseJSON("{\"a\":1"));
  auto j = ParseJSON("{\"ID\":\"x\",\"Extra\":1}");
  ASSERT_TRUE(j);
  auto r = RequireKnownKeys(*j, {"ID", "Choice"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "json: unknown field \"Extra\"");
  // The repeated key sits in an object inside an array, so checking only the top level would miss
  // it.
  auto twice = ParseJSON("[{\"a\":1,\"a\":2}]");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message, "json: duplicate field \"a\"");
}

TEST(Crypto, Sha256AndRandom) {
  EXPECT_EQ(Hex(Sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(RandomBytes(16).size(), 16u);
  // Two independent 16-byte draws are equal with probability 2^-128, so this comparison does not
  // make the test flaky.
  EXPECT_NE(RandomBytes(16), RandomBytes(16));
}

}  // namespace
}  // namespace tarnel::base
