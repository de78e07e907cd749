// The single-byte encodings through the real program: the fixtures in
// tests/encodings/ come back byte for byte, and a merge writes the local
// file's encoding.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace tarnel::e2e {
namespace {

// The source folder is fixed at build time, so the fixtures are found from whatever directory the
// test runs in.
const std::string kSource = TARNEL_SOURCE_DIR;

Outcome Tarnel(const std::vector<std::string>& args) { return RunProgram(Program("tarnel"), args); }

TEST(Encodings, FixturesRoundTripByteForByte) {
  // File name and the encoding name that inspect must report for it; two of the files share
  // ISO-8859-1.
  const std::vector<std::pair<std::string, std::string>> fixtures = {
      {"windows-1252.xml", "windows-1252"},
      {"iso-8859-1.xml", "ISO-8859-1"},
      {"latin1.xml", "ISO-8859-1"},
      {"us-ascii.xml", "US-ASCII"},
  };
  TempDir dir;
  for (const auto& [name, encoding] : fixtures) {
    SCOPED_TRACE(name);
    const std::string path = kSource + "/tests/encodings/" + name;
    const std::string original = ReadText(path);
    // Two empty texts would compare equal, so an empty fixture must stop the test before the
    // comparison below can pass for nothing.
    ASSERT_FALSE(original.empty());
    const Outcome r = Tarnel({"roundtrip", path, dir / name});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadText(dir / name), original);
    const Outcome summary = Tarnel({"inspect", path});
    EXPECT_NE(summary.out.find("\"Encoding\": \"" + encoding + "\""), std::string::npos) << summary.out;
  }
}

// The expected file is compared as bytes, so a result with the right characters in another
// encoding, such as UTF-8, fails wherever the two encodings differ.
TEST(Encodings, MergeWritesTheLocalEncoding) {
  const std::string c = kSource + "/tests/merge/cases/clean-windows-1252/";
  TempDir dir;
  const Outcome r = Tarnel({"merge", "--base", c + "base.xml", "--local", c + "local.xml", "--remote", c + "remote.xml",
                            "--rules", c + "rules.xml", "--output", dir / "merged.xml"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadText(dir / "merged.xml"), ReadText(c + "expected.xml"));
}

}  // namespace
}  // namespace tarnel::e2e
