// The inspect and roundtrip commands of the real tarnel program.
#include <string>

#include <gtest/gtest.h>

#include "support.h"

namespace tarnel::e2e {
namespace {

using namespace std::string_literals;

// Runs the tarnel program with given arguments and checks its exit code, both output streams and
// the files it leaves. Each test writes its inputs into its own TempDir, so no state passes
// between tests. The inspect tests compare the printed JSON summary, while the roundtrip tests
// demand the input back byte for byte. Failing runs are expected to exit with 2 and to explain
// themselves on standard error.
Outcome Tarnel(const std::vector<std::string>& args) { return RunProgram(Program("tarnel"), args); }

// Puts a byte order mark first, then splits each code unit into two bytes: U+4E2D becomes 4E 2D in
// big-endian order and 2D 4E in little-endian. Surrogate pairs need no special care, because the
// input is already in UTF-16 code units.
std::string UTF16(std::u16string_view text, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t u : text) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}

TEST(Inspect, PrintsTheSummary) {
  TempDir dir;
  WriteText(dir / "a.xml", "<a><b/><c><d/></c></a>");
  Outcome r = Tarnel({"inspect", dir / "a.xml"});
  EXPECT_EQ(r.code, 0) << r.err;
  // Four elements are a, b, c and d; the depth of 3 is the path a, c, d, with the root counted as
  // level 1.
  EXPECT_EQ(r.out,
            "{\n  \"Root\": \"{}a\",\n  \"Encoding\": \"UTF-8\",\n  \"BOM\": false,\n  \"Bytes\": 22,\n"
            "  \"Elements\": 4,\n  \"Depth\": 3\n}\n");
  EXPECT_EQ(r.err, "");
}

TEST(Inspect, EncodingsAndNamespaces) {
  TempDir dir;
  const std::string wide = UTF16(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<r><s/></r>\n", false);
  WriteText(dir / "wide.xml", wide);
  Outcome r = Tarnel({"inspect", dir / "wide.xml"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The document declares plain "UTF-16"; the LE in the expected name matches the mark FF FE.
  // Bytes counts the file as stored, mark included: 52 code units give 2 + 104 = 106.
  EXPECT_NE(r.out.find("\"Encoding\": \"UTF-16LE\",\n  \"BOM\": true,\n  \"Bytes\": " + std::to_string(wide.size()) +
                       ",\n  \"Elements\": 2,\n  \"Depth\": 2\n"),
            std::string::npos)
      << r.out;

  WriteText(dir / "ns.xml", "<root xmlns=\"urn:x\"/>");
  r = Tarnel({"inspect", dir / "ns.xml"});
  EXPECT_NE(r.out.find("\"Root\": \"{urn:x}root\""), std::string::npos) << r.out;

  WriteText(dir / "amp.xml", "<p:root xmlns:p=\"urn:a&amp;b&lt;c&gt;\"/>");
  r = Tarnel({"inspect", dir / "amp.xml"});
  EXPECT_NE(r.out.find("\"Root\": \"{urn:a\\u0026b\\u003cc\\u003e}root\""), std::string::npos) << r.out;

  // Byte EA is the letter к in windows-1251; the summary prints it as UTF-8 but still names the
  // source encoding.
  WriteText(dir / "cp.xml", "<?xml version=\"1.0\" encoding=\"windows-1251\"?><\xEA/>");
  r = Tarnel({"inspect", dir / "cp.xml"});
  EXPECT_NE(r.out.find("\"Root\": \"{}к\",\n  \"Encoding\": \"windows-1251\""), std::string::npos) << r.out;
}

TEST(Inspect, Failures) {
  TempDir dir;
  WriteText(dir / "dtd.xml", "<!DOCTYPE r [<!ELEMENT r EMPTY>]><r/>");
  WriteText(dir / "bad.xml", "<r><a></b></r>");
  const std::string usage =
      "Usage: tarnel inspect FILE | roundtrip INPUT OUTPUT | rules validate [FILE] | merge --base FILE "
      "--local FILE --remote FILE [--rules FILE] | git-driver --base FILE --local FILE --remote FILE "
      "--path PATH --policy FILE [--remote-label LABEL] [--rules FILE] [--verbose]\n";
  // Arguments paired with the whole expected standard error. In bad.xml the tag </b> starts after
  // six bytes, so the byte offset counts from 0 and the column from 1.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, usage},
      {{"Inspect", dir / "dtd.xml"}, "unknown command \"Inspect\"\n"},
      {{"inspect"}, "inspect requires one XML file\n"},
      {{"inspect", dir / "dtd.xml", dir / "bad.xml"}, "inspect requires one XML file\n"},
      {{"inspect", dir / "dtd.xml"}, "DTD and XML directives are not supported\n"},
      {{"inspect", dir / "bad.xml"}, "XML at byte 6 (line 1, column 7): mismatched tag\n"},
      {{"inspect", dir / "missing.xml"}, "open " + (dir / "missing.xml") + ": No such file or directory\n"},
  };
  for (const auto& [args, err] : cases) {
    SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
    Outcome r = Tarnel(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, err);
  }
}

TEST(Roundtrip, WritesIdenticalBytes) {
  // Each entry holds something a parse and rewrite could normalize: CR LF, quote style, spaces
  // inside tags, character references, CDATA or a byte order mark. The document type here has no
  // internal subset and must pass, unlike the ones the failure tests expect to be refused.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"windows-1251, CR LF, comments, CDATA",
       "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<!-- \xEA\xEE\xEC -->\r\n<\xEA \xE0='\xE1'>\r\n"
       "  <![CDATA[\xE4\xE0 <x> & ]]>\r\n  \xF2\xE5\xEA\xF1\xF2 &amp; &#1046;\r\n</\xEA>\r\n"},
      {"UTF-16BE with mark", UTF16(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<r a=\"\u00e9\">\u4e2d</r>", true)},
      {"UTF-8 with mark", "\xEF\xBB\xBF<r>\n  <a x = 'y' />\n</r>"},
      {"namespaces and references", "<p:r xmlns:p=\"u\" xmlns='d'><c p:k=\"&lt;&#10;\"/><?pi x?></p:r >\n"},
      {"a document type without internal subset",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE module PUBLIC \"-//Checkstyle//DTD 1.3//EN\" \"config.dtd\">\n<module/>\n"},
  };
  TempDir dir;
  for (const auto& [name, data] : files) {
    SCOPED_TRACE(name);
    WriteText(dir / "in.xml", data);
    Outcome r = Tarnel({"roundtrip", dir / "in.xml", dir / "out.xml"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadText(dir / "out.xml"), data);

    // The input may be its own output.
    r = Tarnel({"roundtrip", dir / "in.xml", dir / "in.xml"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadText(dir / "in.xml"), data);
  }
}

TEST(Roundtrip, DashWritesStandardOutput) {
  TempDir dir;
  // Nearly every second byte is zero here, so output cut at a zero byte or with changed line ends
  // would not compare equal.
  const std::string data = UTF16(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<r a=\"\u00e9\"/>", false);
  WriteText(dir / "in.xml", data);
  const Outcome r = RunProgram(Program("tarnel"), {"roundtrip", dir / "in.xml", "-"}, dir.path());
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, data);
  EXPECT_EQ(r.err, "");
  // Taken as an ordinary path, the dash would name a file; none may appear in the folder.
  EXPECT_FALSE(Exists(dir / "-"));
  EXPECT_EQ(ReadText(dir / "in.xml"), data);

  // A stream that cannot take the bytes is a failure, not a silent loss.
  const Outcome full =
      RunProgram("/bin/sh", {"-c", "exec \"$0\" roundtrip \"$1\" - >/dev/full", Program("tarnel"), dir / "in.xml"});
  // The shell binds the program to $0 and the input to $1, and exec replaces the shell, so this is
  // tarnel's own exit code. Writes to /dev/full fail with "no space left".
  EXPECT_EQ(full.code, 2);
  EXPECT_EQ(full.err, "write standard output: No space left on device\n");
}

TEST(Roundtrip, FailuresLeaveTheOutputAlone) {
  TempDir dir;
  WriteText(dir / "dtd.xml", "<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>");
  // Known earlier content makes it visible if a failed run truncates or replaces the output.
  WriteText(dir / "out.xml", "previous");
  Outcome r = Tarnel({"roundtrip", dir / "dtd.xml", dir / "out.xml"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "DTD and XML directives are not supported\n");
  EXPECT_EQ(ReadText(dir / "out.xml"), "previous");

  // The same refused input with a target that does not exist yet: not even an empty file may be
  // left.
  r = Tarnel({"roundtrip", dir / "dtd.xml", dir / "new.xml"});
  EXPECT_EQ(r.code, 2);
  EXPECT_FALSE(Exists(dir / "new.xml"));

  // None, one and three paths. The expected message concerns the number of paths, even though "a",
  // "b" and "c" were never created.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"roundtrip"}, {"roundtrip", dir / "dtd.xml"}, {"roundtrip", "a", "b", "c"}}) {
    r = Tarnel(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "roundtrip requires input and output paths\n");
  }

  r = Tarnel({"roundtrip", dir / "missing.xml", dir / "out.xml"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "open " + (dir / "missing.xml") + ": No such file or directory\n");
  EXPECT_EQ(ReadText(dir / "out.xml"), "previous");

  // An output folder that is not there is not made.
  WriteText(dir / "in.xml", "<r/>");
  r = Tarnel({"roundtrip", dir / "in.xml", dir / "new/out.xml"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "write " + (dir / "new/out.xml") + ": folder " + (dir / "new") + " does not exist\n");
  EXPECT_FALSE(Exists(dir / "new"));
}

}  // namespace
}  // namespace tarnel::e2e
