// Memory that runs out is a failure like any other: the real tarnel writes a
// message and ends with exit code 2, never with an abort.
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "support.h"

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

TEST(OutOfMemory, AnEndlessFileIsAReadError) {
  const Outcome o = tarnel({"inspect", "/dev/zero"});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "read /dev/zero: Cannot allocate memory\n");
}

TEST(OutOfMemory, AFileLargerThanTheMemoryIsAReadError) {
  const TempDir dir;
  const std::string big = dir / "big.xml";
  WriteText(big, "");
  ASSERT_EQ(::truncate(big.c_str(), off_t{1} << 30), 0);  // 1 GiB of holes: no disk space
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
  EXPECT_EQ(o.err, "Cannot allocate memory\n");
  EXPECT_FALSE(Exists(dir / "out.xml"));
}

}  // namespace
}  // namespace tarnel::e2e
