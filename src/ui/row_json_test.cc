// The rows' direct writer against the general encoder of their JSON values:
// the two must agree byte for byte, escapes and nulls included.
#include "ui/row_json.h"

#include <deque>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"

namespace tarnel::ui {
namespace {

using interactive::RowBasis;
using interactive::TreeRow;
using interactive::TreeValue;
using namespace std::string_literals;

// The reference side of the comparison: each row goes through ToJSON into one JSON array, which
// the general encoder dumps. The empty list is taken apart first, because an empty array would
// dump as [] while RowListJSON answers null.
std::string encodedByValues(const std::vector<TreeRow>& rows) {
  if (rows.empty()) return base::DumpJSON(base::Json(nullptr));
  base::Json list = base::Json::array();
  for (const TreeRow& row : rows) list.push_back(interactive::ToJSON(row));
  return base::DumpJSON(list);
}

// Compares the whole list as one string, so a single differing byte in any row, comma or bracket
// fails the test.
void expectSameAsValues(const std::vector<TreeRow>& rows) { EXPECT_EQ(RowListJSON(rows), encodedByValues(rows)); }

// The map passes its pairs on sorted by name and without duplicates, whatever order a test lists
// them in.
TreeValue value(const std::map<std::string, std::string>& attributes, std::string text) {
  return TreeValue{{attributes.begin(), attributes.end()}, std::move(text)};
}

std::shared_ptr<const TreeValue> shared(std::map<std::string, std::string> attributes, std::string text) {
  return std::make_shared<const TreeValue>(value(std::move(attributes), std::move(text)));
}

using Values = std::array<std::shared_ptr<const TreeValue>, 3>;

// The basis is copied into the shared object, so a test may go on changing or drop its own
// afterwards. The row's other fields keep their defaults until the caller sets them.
TreeRow withBasis(const RowBasis& basis) {
  TreeRow row;
  row.Basis = std::make_shared<const RowBasis>(basis);
  return row;
}

// Bases and texts made by hand for a row to point at; a tree's are kept as
// long as its rows.
const RowBasis* kept(std::string id) {
  // A deque never moves its elements when it grows at the end, so pointers given out earlier stay
  // valid; a vector would reallocate and leave them dangling. Being static, it also outlives every
  // row built by a test.
  static std::deque<RowBasis> bases;
  return &bases.emplace_back(RowBasis{.ID = std::move(id)});
}

std::string_view keptText(std::string text) {
  // The same holds for views: a short string may keep its characters inside the object itself, so
  // moving the string would break a view of it.
  static std::deque<std::string> texts;
  return texts.emplace_back(std::move(text));
}

// Puts one text in each place where the writer emits a string that varies: the name, the key,
// attribute names and values, value texts and a child's ID. The absent second value and the empty
// third one keep null and {"Attributes":{},"Text":""} in the same row.
TreeRow rowNamed(std::string text) {
  RowBasis basis;
  basis.ID = "/x:a[1]";
  basis.Parent = kept("/");
  basis.Name = text;
  // The parameter is gone once the function returns, so the key is taken from storage that
  // outlives the row.
  basis.Key = keptText(text);
  basis.Values = Values{shared({{text, text}}, text), nullptr, shared({}, "")};
  basis.Children = {kept(text), kept("")};
  TreeRow row = withBasis(basis);
  row.Result = shared({{"k", text}}, text);
  return row;
}

TEST(RowListJSON, NoRowsIsNull) { EXPECT_EQ(RowListJSON({}), "null"); }

TEST(RowListJSON, EmptyFieldsAndEveryFlag) {
  std::vector<TreeRow> rows;
  // Ten flags, one bit each, give 1024 rows that cover every combination. For example, bits = 5 is
  // 1 + 4, so Origin becomes {true, false}, HasDecision is true and the rest are false.
  for (int bits = 0; bits < 1 << 10; ++bits) {
    RowBasis basis;
    basis.HasChildren = (bits & 8) != 0;
    basis.Changed = (bits & 16) != 0;
    basis.Several = (bits & 512) != 0;
    TreeRow row = withBasis(basis);
    row.Origin = {(bits & 1) != 0, (bits & 2) != 0};
    row.HasDecision = (bits & 4) != 0;
    row.Conflict = (bits & 32) != 0;
    row.Resolved = (bits & 64) != 0;
    row.Take = {(bits & 128) != 0, (bits & 256) != 0};
    rows.push_back(row);
  }
  expectSameAsValues(rows);
}

TEST(RowListJSON, ValuesChildrenAndResult) {
  // Two kinds of absence: a row without a Basis has null for its Values, while a row with a
  // default Basis has an array holding null for each missing value.
  TreeRow none;
  TreeRow allAbsent = withBasis(RowBasis{});
  RowBasis full;
  full.ID = "/x:a[1]";
  full.Parent = kept("/");
  full.Name = "x:item";
  full.Key = "x:item";
  full.Values = Values{
      shared({{"a", "1"}, {"b", ""}, {"x:id", "k-1"}}, "base text"),
      shared({{"a", "2"}}, ""),
      shared({}, "remote text"),
  };
  full.Children = {kept("/x:a[1]/x:b[1]"), kept("/x:a[1]/x:b[2]"), kept("/x:a[1]/x:c[1]")};
  TreeRow fullRow = withBasis(full);
  fullRow.Result = shared({{"k", "v"}}, "result text");
  // A Result that is present but empty must come out as an object with empty fields, not as null.
  TreeRow emptyResult;
  emptyResult.Result = shared({}, "");
  expectSameAsValues({none, allAbsent, fullRow, emptyResult});
}

TEST(RowListJSON, EscapesAndText) {
  // Well-formed texts stay with the direct writer, while the broken ones make it cut back its
  // output and hand the text to the general encoder. The s suffix on the text with a NUL keeps
  // what follows it; a plain literal would end there when made into a string.
  const std::string cases[] = {
      "",
      "plain",
      "quote \" and backslash \\ and slash /",
      "<x:a b=\"1\">&amp;</x:a>",
      "tab\tnewline\ncarriage\rbackspace\bfeed\f",
      "nul \0 and one \x01 and us \x1f and del \x7f"s,
      "Кириллица и ё",
      "emoji \xF0\x9F\x98\x80 and CJK \xE4\xB8\xAD",
      "separators \xE2\x80\xA8 and \xE2\x80\xA9, and \xE2\x80\xA7 next to them",
      "invalid \xFF byte",
      "lone continuation \x80 here",
      "cut sequence at the end \xE2\x82",
      "cut sequence \xE2\x82 inside",
      "overlong \xC0\xAF slash",
      "surrogate \xED\xA0\x80 half",
      "beyond the range \xF4\x90\x80\x80",
      "mixed < \xD0\x96 & \x01 > \xFF",
      "bounds \xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBF \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF",
      "overlong two bytes \xC1\xBF",
      "overlong three bytes \xE0\x9F\xBF",
      "overlong four bytes \xF0\x8F\xBF\xBF",
      "last surrogate \xED\xBF\xBF",
      "lead byte beyond the range \xF5\x80\x80\x80",
      "continuation missing \xC3 in the middle",
      "three-byte lead before a lead \xE1\xC3\xA9",
      "separator cut \xE2\x80",
      "\xE2\x80\xA8",
  };
  std::vector<TreeRow> rows;
  for (const std::string& text : cases) rows.push_back(rowNamed(text));
  expectSameAsValues(rows);
}

TEST(RowListJSON, EveryByteAlone) {
  std::vector<TreeRow> rows;
  // Bytes below 0x80 are valid texts of their own; those from 0x80 up can't stand alone and take
  // the fallback. One byte is too short for the eight-byte step, so this exercises the
  // byte-by-byte branch.
  for (int byte = 0; byte < 256; ++byte) rows.push_back(rowNamed(std::string(1, static_cast<char>(byte))));
  expectSameAsValues(rows);
}

// Random text over the bytes where encoders differ: controls, the escaped
// marks, DEL, UTF-8 lead and continuation bytes, invalid bytes.
TEST(RowListJSON, RandomText) {
  // The s suffix keeps the leading NUL, which would otherwise leave the alphabet empty. 0xE2, 0x80
  // and 0xA8 are all in it, so a line separator can come up by chance.
  const std::string alphabet = "\0\x01\x1f \"\\/<>&aZ\x7f\x80\xBF\xC0\xC2\xD0\xE2\x80\xA8\xED\xF0\xF4\xF5\xFF"s;
  // The fixed seed repeats the same sequence of numbers on each run, so a failure can be
  // reproduced with the same standard library.
  std::mt19937 random(20261215);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  // Lengths up to 12 fall on both sides of the eight-byte word: a text of 12 bytes is one whole
  // word and a tail of four.
  std::uniform_int_distribution<int> length(0, 12);
  std::vector<TreeRow> rows;
  for (int i = 0; i < 2000; ++i) {
    std::string text;
    for (int n = length(random); n > 0; --n) text += alphabet[pick(random)];
    rows.push_back(rowNamed(text));
  }
  expectSameAsValues(rows);
}

// Appends the UTF-8 form of a code point, which may be a surrogate.
void appendCodePoint(std::string& text, char32_t code) {
  if (code < 0x80) {
    text += static_cast<char>(code);
  } else if (code < 0x800) {
    text += static_cast<char>(0xC0 | (code >> 6));
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    // For U+2028 the three bytes are 0xE0 | 2, 0x80 | 0 and 0x80 | 0x28, that is E2 80 A8. A
    // surrogate takes this branch too and gives a sequence that is not well-formed, such as ED A0
    // 80 for U+D800.
    text += static_cast<char>(0xE0 | (code >> 12));
    text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (code >> 18));
    text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Random text of whole characters from every range, the separators and
// surrogates included, now and then cut or broken by a stray byte.
TEST(RowListJSON, RandomCharacters) {
  // Both bounds are inclusive. Surrogates and separators already lie within the third range, but
  // ranges of their own make them frequent. The last range is beyond Unicode: 0x110000 becomes F4
  // 90 80 80, which the writer must reject by its second byte.
  const char32_t ranges[][2] = {{0, 0x7F},        {0x80, 0x7FF},       {0x800, 0xFFFF},     {0xD800, 0xDFFF},
                                {0x2028, 0x2029}, {0x10000, 0x10FFFF}, {0x110000, 0x13FFFF}};
  std::mt19937 random(15122026);
  std::uniform_int_distribution<size_t> pickRange(0, std::size(ranges) - 1);
  std::uniform_int_distribution<int> length(0, 8);
  std::uniform_int_distribution<int> breakage(0, 9);
  std::uniform_int_distribution<int> anyByte(0, 255);
  std::vector<TreeRow> rows;
  for (int i = 0; i < 4000; ++i) {
    std::string text;
    for (int n = length(random); n > 0; --n) {
      const auto& range = ranges[pickRange(random)];
      appendCodePoint(text, std::uniform_int_distribution<char32_t>(range[0], range[1])(random));
    }
    // Of ten equally likely outcomes, 0 drops the last byte, 1 inserts a random byte in the middle
    // and the other eight leave the text whole. The empty check is needed because pop_back on an
    // empty string is undefined; the insertion works on an empty text as well.
    const int broken = breakage(random);
    if (broken == 0 && !text.empty()) text.pop_back();
    if (broken == 1) text.insert(text.size() / 2, 1, static_cast<char>(anyByte(random)));
    rows.push_back(rowNamed(text));
  }
  expectSameAsValues(rows);
}

}  // namespace
}  // namespace tarnel::ui
