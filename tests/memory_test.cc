// Memory that runs out is a failure like any other: the real tarnel writes a
// message and ends with exit code 2, never with an abort.
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "support.h"
#include "support/leftovers.h"

namespace tarnel::e2e {
namespace {

// The limit a child runs under: an address-space limit of 256 MiB where the
// build allows one (RLIMIT_AS cannot be used with AddressSanitizer), and in
// every build an allocator that answers a request above 64 MiB with null
// instead of ending the process (options of AddressSanitizer; other builds
// ignore them).
RunOptions limited() {
  std::string asan = "allocator_may_return_null=1:max_allocation_size_mb=64";
  if (const char* own = std::getenv("ASAN_OPTIONS"); own != nullptr && *own != '\0') {
    asan = std::string(own) + ":" + asan;
  }
  return RunOptions{"", {"ASAN_OPTIONS=" + asan}, kAddressSanitizer ? 0 : size_t{256} << 20};
}

// withoutSanitizerNotes drops the notes AddressSanitizer writes when its
// allocator returns null, which are not the program's output.
std::string withoutSanitizerNotes(const std::string& err) {
  static const std::regex note("==[0-9]+==WARNING: AddressSanitizer failed to allocate 0x[0-9a-f]+ bytes\n");
  return std::regex_replace(err, note, "");
}

Outcome tarnel(const std::vector<std::string>& args) {
  Outcome o = RunProgram(Program("tarnel"), args, limited());
  o.err = withoutSanitizerNotes(o.err);
  return o;
}

// An endless device would fill any memory: it is refused before it is read.
TEST(OutOfMemory, AnEndlessDeviceIsNotRead) {
  const Outcome o = tarnel({"inspect", "/dev/zero"});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "read /dev/zero: not a regular file\n");
}

TEST(OutOfMemory, AFileLargerThanTheMemoryIsAReadError) {
  const TempDir dir;
  const std::string big = dir / "big.xml";
  // A head that parses as far as it goes, then holes up to 1 GiB: no disk
  // space. (Holes read as NUL bytes, which a head would refuse at once.)
  WriteText(big, "<r>" + std::string(size_t{2} << 20, 'a'));
  ASSERT_EQ(::truncate(big.c_str(), off_t{1} << 30), 0);
  const std::string message = "read " + big + ": Cannot allocate memory\n";
  const struct {
    std::string name;
    std::vector<std::string> args;
  } cases[] = {
      {"inspect", {"inspect", big}},
      {"roundtrip", {"roundtrip", big, dir / "out.xml"}},
      {"merge",
       {"merge", "--base", big, "--local", dir / "l.xml", "--remote", dir / "r.xml", "--rules", dir / "rules.xml"}},
      {"rules validate", {"rules", "validate", big}},
  };
  for (const auto& c : cases) {
    const Outcome o = tarnel(c.args);
    EXPECT_EQ(o.code, 2) << c.name;
    EXPECT_EQ(o.err, (c.name == "rules validate" ? "rules: " : "") + message) << c.name;
  }
  EXPECT_FALSE(Exists(dir / "out.xml"));
}

TEST(OutOfMemory, ADocumentWhoseTreeDoesNotFitIsAFailure) {
  if (kAddressSanitizer) GTEST_SKIP() << "under AddressSanitizer a failing operator new ends the process";
  // 16 MB of file read whole; the tree of its four million elements needs
  // far more than the limit, and the allocation that fails is deep inside
  // the parser. (inspect only counts while it reads, so roundtrip it is.)
  const TempDir dir;
  std::string xml = "<r>";
  for (int i = 0; i < 4'000'000; ++i) xml += "<a/>";
  xml += "</r>";
  WriteText(dir / "many.xml", xml);
  const Outcome o = tarnel({"roundtrip", dir / "many.xml", dir / "out.xml"});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "roundtrip " + dir / "many.xml" + ": Cannot allocate memory\n");
  EXPECT_FALSE(Exists(dir / "out.xml"));
}

// A keyed catalogue of n products, the price of every thousandth one
// raised by `change`.
std::string Catalogue(int n, int change) {
  std::string s = "<?xml version=\"1.0\"?>\n<catalog>\n";
  for (int i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    s += "  <product id=\"p" + k + "\" price=\"" + std::to_string(i % 997 + (i % 1000 == 0 ? change : 0)) +
         "\"><name>Product " + k + "</name><description>Description of product " + k + "</description></product>\n";
  }
  return s + "</catalog>\n";
}

// The three versions fit, their trees and the merge do not: the merge ends
// with a message naming the merged file, writes nothing and leaves local as
// it was. Memory runs out on the threads that parse side by side as well as
// on the merge's own thread, depending on the build and the limit.
TEST(OutOfMemory, AMergeThatDoesNotFitIsAFailure) {
  if (kAddressSanitizer) GTEST_SKIP() << "under AddressSanitizer a failing operator new ends the process";
  const TempDir dir;
  const std::string local = Catalogue(150'000, 1);
  WriteText(dir / "base.xml", Catalogue(150'000, 0));
  WriteText(dir / "local.xml", local);
  WriteText(dir / "remote.xml", Catalogue(150'000, 2));
  WriteText(dir / "rules.xml",
            "<tarnel version=\"1\"><profile root=\"catalog\"><rule path=\"/{}catalog/{}product\" mode=\"attribute\" "
            "order=\"significant\" origin=\"manual\"><field name=\"id\"></field></rule></profile></tarnel>\n");
  for (const std::string output : {"", "out.xml"}) {
    std::vector<std::string> args = {"merge",           "--base",   dir / "base.xml",   "--local",
                                     dir / "local.xml", "--remote", dir / "remote.xml", "--rules",
                                     dir / "rules.xml"};
    if (!output.empty()) args.insert(args.end(), {"--output", dir / output});
    const Outcome o = tarnel(args);
    EXPECT_EQ(o.code, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "merge " + dir / "local.xml" + ": Cannot allocate memory\n");
  }
  EXPECT_EQ(ReadText(dir / "local.xml"), local);
  EXPECT_FALSE(Exists(dir / "out.xml"));
  EXPECT_FALSE(testing::HasTemporaries(dir.path()));
}

// A file of a gigabyte that is no XML is refused by its first bytes, with
// the parser's own message, before the rest is read (which the limit would
// not allow).
TEST(OutOfMemory, ALargeFileThatIsNoXMLIsRefusedByItsHead) {
  const TempDir dir;
  const std::string big = dir / "archive.xml";
  WriteText(big, "PK\x03\x04 an archive, not XML");
  ASSERT_EQ(::truncate(big.c_str(), off_t{1} << 30), 0);
  WriteText(dir / "doc.xml", "<r/>");
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"inspect", big}, "text outside root element\n"},
      {{"roundtrip", big, dir / "out.xml"}, "text outside root element\n"},
      {{"merge", "--base", dir / "doc.xml", "--local", dir / "doc.xml", "--remote", big, "--output", dir / "out.xml"},
       "remote: text outside root element\n"},
  };
  for (const auto& c : cases) {
    const Outcome o = tarnel(c.args);
    EXPECT_EQ(o.code, 2) << c.args[0];
    EXPECT_EQ(o.err, c.err) << c.args[0];
  }
  // A head that is sound as far as it goes: the file is then read whole,
  // which this limit does not allow.
  const std::string open = dir / "open.xml";
  WriteText(open, "<r>" + std::string(size_t{2} << 20, 'a'));
  ASSERT_EQ(::truncate(open.c_str(), off_t{1} << 30), 0);
  const Outcome o = tarnel({"inspect", open});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.err, "read " + open + ": Cannot allocate memory\n");
  // Beyond what a tree can count, whatever the memory: refused by its size.
  ASSERT_EQ(::truncate(open.c_str(), off_t{3} << 30), 0);
  const Outcome huge = tarnel({"roundtrip", open, dir / "out.xml"});
  EXPECT_EQ(huge.code, 2);
  EXPECT_EQ(huge.err, "read " + open + ": File too large\n");
  EXPECT_FALSE(Exists(dir / "out.xml"));
}

}  // namespace
}  // namespace tarnel::e2e
