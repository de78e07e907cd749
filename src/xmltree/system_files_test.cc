// Real files: every XML-like file under /usr/share and the merge samples
// must either come back byte for byte or be refused with one of the parser's
// documented messages. The counts are printed for the record.
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "base/files.h"
#include "xmltree/parse.h"

namespace tarnel::xmltree {
namespace {

namespace fs = std::filesystem;

// 52,428,800 bytes; a file of exactly this size is still checked.
constexpr uintmax_t kMaxFileSize = 50u << 20;
// Counted separately for each Walk call, so one test cannot use up another's time.
constexpr auto kTimeBudget = std::chrono::seconds(90);

// The documented message forms, each with the key it is counted under.
const std::vector<std::pair<std::regex, std::string>>& MessageForms() {
  // Built on the first call only, since compiling the expressions for every refusal would be slow;
  // the reference handed out stays valid.
  static const std::vector<std::pair<std::regex, std::string>> forms = [] {
    std::vector<std::pair<std::regex, std::string>> f;
    auto add = [&](const char* re, const char* key) { f.emplace_back(std::regex(re), key); };
    add("UTF-32 is not supported", "UTF-32 is not supported");
    add("unsupported or inconsistent XML encoding \".*\"", "unsupported or inconsistent XML encoding %q");
    add("decode \\S+: .+", "decode %s: %w");
    add("invalid UTF-8 data", "invalid UTF-8 data");
    add("XML declaration \".*\" conflicts with physical encoding \\S+",
        "XML declaration %q conflicts with physical encoding %s");
    add("invalid or lossy \\S+ input", "invalid or lossy %s input");
    add("XML has no root element", "XML has no root element");
    add("text outside root element", "text outside root element");
    add("DTD and XML directives are not supported", "DTD and XML directives are not supported");
    add("XML nesting exceeds 2048 elements", "XML nesting exceeds 2048 elements");
    add("malformed opening element", "malformed opening element");
    add("invalid namespace declaration .*", "invalid namespace declaration %s");
    add("reserved namespace URI", "reserved namespace URI");
    add("xmlns cannot be an element prefix", "xmlns cannot be an element prefix");
    add("attribute token mismatch", "attribute token mismatch");
    add("invalid qualified name \".*\"", "invalid qualified name %q");
    add("undeclared namespace prefix \".*\"", "undeclared namespace prefix %q");
    add("duplicate attribute \\{.*\\}.*", "duplicate attribute %s");
    add("multiple root elements", "multiple root elements");
    add("unexpected end element", "unexpected end element");
    return f;
  }();
  return forms;
}

// The key a refusal is counted under, or empty when the message is not one
// the parser documents (or reports a fault of the parser itself).
std::string MessageKey(const std::string& message) {
  static const std::regex tokenizer("XML at byte [0-9]+ \\(line [0-9]+, column [0-9]+\\): (.+)");
  std::smatch m;
  if (std::regex_match(message, m, tokenizer)) {
    // An empty key makes Check fail the test, although the message has the positioned form.
    if (message.find("by the tokenizer") != std::string::npos) return "";
    return "XML at byte %d: " + m[1].str();
  }
  for (const auto& [re, key] : MessageForms()) {
    // regex_match must cover the whole message, so extra text before or after a documented form
    // makes it undocumented.
    if (std::regex_match(message, re)) return key;
  }
  return "";
}

// The match is on the last extension and is case-sensitive: "a.XML" and "a.svg.gz" are both passed
// over.
bool Wanted(const fs::path& p) {
  const std::string ext = p.extension().string();
  return ext == ".xml" || ext == ".svg" || ext == ".ui" || ext == ".xsd";
}

struct Tally {
  int roundTripped = 0;
  int skipped = 0;
  // Ordered by key, so the printed list has the same order from run to run.
  std::map<std::string, int> refused;
};

void Check(const fs::path& path, Tally& tally) {
  auto data = base::ReadFile(path.string());
  if (!data) {
    ++tally.skipped;
    return;
  }
  auto doc = Parse(*data);
  if (!doc) {
    const std::string key = MessageKey(doc.error().message);
    // An undocumented refusal fails the test but is still counted, under its full message, so the
    // printed total includes it.
    EXPECT_FALSE(key.empty()) << path << ": " << doc.error().message;
    ++tally.refused[key.empty() ? doc.error().message : key];
    return;
  }
  auto bytes = (*doc)->Bytes();
  // ASSERT leaves only Check, so the walk goes on with the next file and this one enters no count.
  ASSERT_TRUE(bytes.has_value()) << path << ": " << bytes.error().message;
  // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both texts, each up to 50 MiB, on a
  // mismatch.
  EXPECT_TRUE(*bytes == *data) << path << " did not round-trip";
  ++tally.roundTripped;
}

void Walk(const fs::path& root, const std::string& label) {
  Tally tally;
  const auto deadline = std::chrono::steady_clock::now() + kTimeBudget;
  bool outOfTime = false;
  std::error_code ec;
  // The error_code forms report a failure through ec, which ends the loop instead of throwing.
  // Symbolic links to directories are not followed by default, so a link cycle cannot trap the
  // walk.
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Looked at between entries only, so a file already being checked is finished even past the
    // deadline.
    if (std::chrono::steady_clock::now() > deadline) {
      outOfTime = true;
      break;
    }
    std::error_code fileError;
    if (!it->is_regular_file(fileError) || !Wanted(it->path())) continue;
    // file_size runs first and sets fileError, which is then tested; a file whose size cannot be
    // read counts as skipped.
    if (it->file_size(fileError) > kMaxFileSize || fileError) {
      ++tally.skipped;
      continue;
    }
    Check(it->path(), tally);
  }
  int refused = 0;
  for (const auto& [key, n] : tally.refused) refused += n;
  std::printf("%s: %d round-tripped, %d refused, %d skipped%s\n", label.c_str(), tally.roundTripped, refused,
              tally.skipped, outOfTime ? " (time budget reached)" : "");
  for (const auto& [key, n] : tally.refused) std::printf("  %5d  %s\n", n, key.c_str());
}

TEST(SystemFiles, RoundTripOrDocumentedRefusal) {
  // A machine without the directory skips the test rather than failing it.
  if (!fs::is_directory("/usr/share")) GTEST_SKIP() << "no /usr/share";
  Walk("/usr/share", "/usr/share");
}

TEST(SystemFiles, MergeSamples) {
  const fs::path samples = fs::path(TARNEL_SHARED_DIR) / "corpus-sample";
  if (!fs::is_directory(samples)) GTEST_SKIP() << "no merge samples";
  Walk(samples, "merge samples");
}

}  // namespace
}  // namespace tarnel::xmltree
