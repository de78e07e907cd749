#include "xmltree/write_pieces.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "xmltree/parse.h"

namespace tarnel::xmltree {
namespace {

// Gathers the pieces and their sizes.
struct Gathered {
  std::string bytes;
  std::vector<size_t> sizes;
  Put put() {
    return [this](std::string_view piece) -> Result<void> {
      bytes.append(piece);
      sizes.push_back(piece.size());
      return {};
    };
  }
};

// A document with a large element nested in another, in each encoding the
// writer converts to: the pieces are Bytes, split.
TEST(WriteBytesInPieces, PiecesAreTheDocumentsBytes) {
  // About 3 MB, most of it in one element.
  auto document = [](std::string_view declaration, std::string_view letter) {
    std::string out = std::string(declaration) + "\n<!--c--><r><big>";
    for (int i = 0; i < 100000; i++) {
      out.append("<item id=\"").append(std::to_string(i)).append("\">").append(letter).append(" &amp; x</item>\r\n");
    }
    return out + "</big><small/></r>\n";
  };
  std::string utf16;
  for (char c : document("<?xml version=\"1.0\" encoding=\"UTF-16\"?>", "x")) utf16 += std::string{c, '\0'};
  const std::vector<std::string> inputs = {
      document("<?xml version=\"1.0\"?>", "\xD0\x96"),
      "\xEF\xBB\xBF" + document("", "\xD0\x96"),
      document("<?xml version=\"1.0\" encoding=\"windows-1251\"?>", "\xC6"),
      "\xFF\xFE" + utf16,
  };
  for (const std::string& input : inputs) {
    auto doc = Parse(input);
    ASSERT_TRUE(doc) << doc.error().message;
    Gathered g;
    ASSERT_TRUE(WriteBytesInPieces(**doc, g.put()));
    EXPECT_EQ(g.bytes, input);
    EXPECT_GT(g.sizes.size(), 3u);
  }
}

// A put that fails stops the writing with its error.
TEST(WriteBytesInPieces, PutsFirstErrorStops) {
  auto doc = Parse("<r>t</r>");
  ASSERT_TRUE(doc);
  int calls = 0;
  auto r = WriteBytesInPieces(**doc, [&](std::string_view) -> Result<void> {
    calls++;
    return Fail("disk full");
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "disk full");
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace tarnel::xmltree
