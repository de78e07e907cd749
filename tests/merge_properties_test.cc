// Two properties of the real `tarnel merge` over the real merges of
// ../shared/corpus-sample/, with no flag and with both flags that loosen
// the merge:
//   - merging in what is already merged changes nothing: where
//     M = merge(B, L, R) is clean, merge(B, M, R) is clean and equal to M;
//   - the sides are alike: where merge(B, R, L) is clean too, it holds the
//     same elements as M (the same names, attributes and text at the same
//     paths; sibling order aside, since local's additions come first).
// The merges are read from the shared sample folder, never copied here;
// without it the test is skipped.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"
#include "xmltree/parse.h"
#include "xmltree/walk.h"

namespace tarnel::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kSample = std::string(TARNEL_SHARED_DIR) + "/corpus-sample";

struct Merged {
  bool clean = false;
  std::string data;  // when clean
  std::string err;
};

// merge runs `tarnel merge` on copies of the three texts, with a rules
// file of its own that does not exist yet.
Merged merge(const std::string& base, const std::string& local, const std::string& remote,
             const std::vector<std::string>& flags) {
  TempDir dir;
  WriteText(dir / "base.xml", base);
  WriteText(dir / "local.xml", local);
  WriteText(dir / "remote.xml", remote);
  std::vector<std::string> args = {"merge",           "--base",   dir / "base.xml",   "--local",
                                   dir / "local.xml", "--remote", dir / "remote.xml", "--rules",
                                   dir / "rules.xml"};
  args.insert(args.end(), flags.begin(), flags.end());
  const Outcome o = RunProgram(Program("tarnel"), args);
  EXPECT_TRUE(o.code == 0 || o.code == 1) << o.err;
  return Merged{o.code == 0, o.code == 0 ? ReadText(dir / "local.xml") : "", o.err};
}

// elementSet: one line per element (its path, its attributes by name, its
// own text without the blanks around it), sorted.
std::vector<std::string> elementSet(const std::string& data) {
  auto doc = xmltree::Parse(data);
  EXPECT_TRUE(doc.has_value()) << doc.error().message;
  if (!doc) return {};
  std::vector<std::string> paths, out;
  xmltree::WalkPreOrder(*(*doc)->Root, [&](const xmltree::Node& e, int32_t parent, int) {
    paths.push_back((parent < 0 ? "" : paths[static_cast<size_t>(parent)]) + "/" + e.Name().String());
    std::vector<std::string> attributes;
    for (const xmltree::Attribute& a : e.Attributes)
      attributes.push_back(a.Name().String() + "=" + std::string(a.Value()));
    std::sort(attributes.begin(), attributes.end());
    std::string line = paths.back();
    for (const std::string& a : attributes) line += " " + a;
    std::string text = e.DirectText();
    const size_t first = text.find_first_not_of(" \t\r\n");
    text = first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    out.push_back(line + " | " + text);
  });
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<fs::path> samples() {
  std::vector<fs::path> out;
  for (const auto& project : fs::directory_iterator(kSample)) {
    if (!project.is_directory()) continue;
    for (const auto& m : fs::directory_iterator(project.path())) {
      if (fs::exists(m.path() / "base.xml")) out.push_back(m.path());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(MergeProperties, IdempotentAndSymmetricOnRealMerges) {
  if (!fs::is_directory(kSample)) GTEST_SKIP() << "the sample of real merges is not at " << kSample;
  int clean = 0, swappedClean = 0;
  for (const fs::path& dir : samples()) {
    const std::string name = dir.parent_path().filename().string() + "/" + dir.filename().string();
    const std::string base = ReadText(dir / "base.xml"), local = ReadText(dir / "local.xml"),
                      remote = ReadText(dir / "remote.xml");
    for (const std::vector<std::string>& flags :
         {std::vector<std::string>{}, std::vector<std::string>{"--relaxed", "--fallback", "lines"}}) {
      SCOPED_TRACE(name + (flags.empty() ? " with no flag" : " with --relaxed --fallback lines"));
      const Merged m = merge(base, local, remote, flags);
      if (!m.clean) continue;
      clean++;
      const Merged again = merge(base, m.data, remote, flags);
      EXPECT_TRUE(again.clean) << "merging the result in again: " << again.err;
      EXPECT_TRUE(!again.clean || again.data == m.data) << "merging the result in again changed it";
      const Merged swapped = merge(base, remote, local, flags);
      if (!swapped.clean) continue;
      swappedClean++;
      EXPECT_EQ(elementSet(swapped.data), elementSet(m.data)) << "local and remote swapped";
    }
  }
  std::cout << "merge properties: " << clean << " clean merges merged again, " << swappedClean
            << " of them clean with the sides swapped\n";
}

}  // namespace
}  // namespace tarnel::e2e
