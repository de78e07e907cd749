/*
 * Pins down how XML bytes become UTF-8 text and how that text becomes bytes again. Rows of input
 * go through Decode, and each accepted row goes back through Format::Encode, which has to
 * reproduce the input exactly, mark included. The declaration pattern is tested on its own, the
 * single-byte code pages are compared with iconv, and Encode is then tried on text its target
 * cannot hold. Failures are recognised by their message, so changing the wording of an error
 * breaks these tests.
 */
#include "xmltree/encoding.h"

#include <iconv.h>

#include <string>

#include <gtest/gtest.h>

namespace tarnel::xmltree {
namespace {

using namespace std::string_literals;

// UTF-16 of an ASCII string, in either byte order.
std::string Wide(std::string_view ascii, bool bigEndian) {
  // Each character becomes one two-byte unit with a zero high byte: '<' (3C) gives 00 3C in
  // big-endian order and 3C 00 in little-endian. This holds for ASCII only, so the tests splice
  // other UTF-16 units in as raw bytes.
  std::string out;
  for (const char c : ascii) {
    if (bigEndian) out += '\0';
    out += c;
    if (!bigEndian) out += '\0';
  }
  return out;
}

struct DecodeCase {
  std::string name;
  // The raw file, mark included. It may contain zero bytes, since UTF-16 of ASCII has one in every
  // unit, and std::string keeps its length regardless of them.
  std::string data;
  std::string encoding;  // empty when an error is expected
  // The exact mark bytes Decode must remember; empty also for UTF-16 recognised without a mark.
  std::string bom;
  // The expected UTF-8, without the mark but with the declaration spelled as in the input.
  std::string text;
  // The whole message, compared for equality. A non-empty value selects the failure branch, and
  // encoding, bom and text are then not looked at.
  std::string error;
};

// The rows fix some easily missed distinctions. A conflict message quotes the declared name in
// lower case ("iso-8859-1"), while an unsupported name keeps its spelling ("KOI8-R"). FF FE 00 00
// counts as a UTF-32 mark although it begins with the UTF-16LE one, so the UTF-32 test has to win
// over the UTF-16 test.
TEST(Decode, DetectsEncodingsAndRefusesWhatWouldNotComeBack) {
  const std::string le = "\xFF\xFE", be = "\xFE\xFF", utf8Mark = "\xEF\xBB\xBF";
  // An alias changes only format.Encoding: "CP1251" is reported as "windows-1251", yet the text
  // still says CP1251, or the file could not be written back unchanged. For the surrogate pair, 3D
  // D8 00 DE reads as D83D DE00, and 10000 + 3D * 400 + 200 (hex) gives U+1F600.
  const std::vector<DecodeCase> cases = {
      {"plain UTF-8", "<r/>", "UTF-8", "", "<r/>", ""},
      {"UTF-8 mark, UTF8 declared", utf8Mark + "<?xml version=\"1.0\" encoding=\"UTF8\"?><r/>", "UTF-8", utf8Mark,
       "<?xml version=\"1.0\" encoding=\"UTF8\"?><r/>", ""},
      {"UTF-8 mark, windows-1251 declared", utf8Mark + "<?xml version=\"1.0\" encoding=\"windows-1251\"?><r/>", "", "",
       "", "XML declaration \"windows-1251\" conflicts with physical encoding UTF-8"},
      {"UTF-8 mark, other declared", utf8Mark + "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r/>", "", "", "",
       "XML declaration \"iso-8859-1\" conflicts with physical encoding UTF-8"},
      {"CP1251 declared", "<?xml version=\"1.0\" encoding=\"CP1251\"?><r>\xCF\xF0\xE8\xE2\xE5\xF2</r>", "windows-1251",
       "", "<?xml version=\"1.0\" encoding=\"CP1251\"?><r>Привет</r>", ""},
      {"odd declaration spelling", "<?XML\tversion='1.0'   ENCODING = 'Windows-1251' ?><r>\xB9</r>", "windows-1251", "",
       "<?XML\tversion='1.0'   ENCODING = 'Windows-1251' ?><r>№</r>", ""},
      {"undefined windows-1252 byte 0x81", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>\x81</r>", "", "", "",
       "invalid or lossy windows-1252 input"},
      {"undefined windows-1252 byte 0x9D", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>\x9D</r>", "", "", "",
       "invalid or lossy windows-1252 input"},
      {"undefined windows-1251 byte", "<?xml version=\"1.0\" encoding=\"windows-1251\"?><r>\x98</r>", "", "", "",
       "invalid or lossy windows-1251 input"},
      {"unsupported declared", "<?xml version=\"1.0\" encoding=\"KOI8-R\"?><r/>", "", "", "",
       "unsupported or inconsistent XML encoding \"KOI8-R\""},
      {"a near miss of a known name", "<?xml version=\"1.0\" encoding=\"latin-1\"?><r/>", "", "", "",
       "unsupported or inconsistent XML encoding \"latin-1\""},
      {"ISO-8859-1, C1 controls included", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xE9\x80\xFF</r>",
       "ISO-8859-1", "", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\u00e9\u0080\u00ff</r>", ""},
      {"latin1 alias", "<?xml version='1.0' encoding='latin1'?><r>\xE9</r>", "ISO-8859-1", "",
       "<?xml version='1.0' encoding='latin1'?><r>\u00e9</r>", ""},
      {"IANA alias of ISO-8859-1", "<?xml version='1.0' encoding='ISO_8859-1:1987'?><r/>", "ISO-8859-1", "",
       "<?xml version='1.0' encoding='ISO_8859-1:1987'?><r/>", ""},
      {"windows-1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>\x80 \x93\x9F\x94</r>", "windows-1252", "",
       "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>\u20ac \u201c\u0178\u201d</r>", ""},
      {"cp1252 alias", "<?xml version=\"1.0\" encoding=\"CP1252\"?><r>\x99</r>", "windows-1252", "",
       "<?xml version=\"1.0\" encoding=\"CP1252\"?><r>\u2122</r>", ""},
      {"US-ASCII", "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><r>&#233;</r>", "US-ASCII", "",
       "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><r>&#233;</r>", ""},
      {"IANA alias of US-ASCII", "<?xml version=\"1.0\" encoding=\"ANSI_X3.4-1968\"?><r/>", "US-ASCII", "",
       "<?xml version=\"1.0\" encoding=\"ANSI_X3.4-1968\"?><r/>", ""},
      {"non-ASCII byte in a US-ASCII file", "<?xml version=\"1.0\" encoding=\"us-ascii\"?><r>\xE9</r>", "", "", "",
       "invalid or lossy US-ASCII input"},
      {"UTF-8 mark, latin1 declared", utf8Mark + "<?xml version=\"1.0\" encoding=\"latin1\"?><r/>", "", "", "",
       "XML declaration \"latin1\" conflicts with physical encoding UTF-8"},
      {"UTF-16LE mark, US-ASCII declared", le + Wide("<?xml version=\"1.0\" encoding=\"US-ASCII\"?><r/>", false), "",
       "", "", "XML declaration \"us-ascii\" conflicts with physical encoding UTF-16LE"},
      {"UTF-16 declared in an ASCII file", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><r/>", "", "", "",
       "unsupported or inconsistent XML encoding \"UTF-16\""},
      {"utf-8 declared", "<?xml version=\"1.0\" encoding=\"utf-8\"?><r/>", "UTF-8", "",
       "<?xml version=\"1.0\" encoding=\"utf-8\"?><r/>", ""},
      {"declaration after whitespace is not seen", " <?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r/>", "UTF-8", "",
       " <?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r/>", ""},
      {"encoding after the first ?", "<?xml version=\"1.0\"?><r encoding=\"x\"/>", "UTF-8", "",
       "<?xml version=\"1.0\"?><r encoding=\"x\"/>", ""},
      {"no word boundary", "<?xml version=\"1.0\" xencoding=\"x\"?><r/>", "UTF-8", "",
       "<?xml version=\"1.0\" xencoding=\"x\"?><r/>", ""},
      {"invalid UTF-8", "<r>\xC3\x28</r>", "", "", "", "invalid UTF-8 data"},
      {"overlong UTF-8", "<r>\xC0\xAF</r>", "", "", "", "invalid UTF-8 data"},
      {"encoded surrogate", "<r>\xED\xA0\x80</r>", "", "", "", "invalid UTF-8 data"},
      {"UTF-16LE mark, UTF-16 declared", le + Wide("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r/>", false),
       "UTF-16LE", le, "<?xml version=\"1.0\" encoding=\"UTF-16\"?><r/>", ""},
      {"UTF-16LE mark, utf-8 declared", le + Wide("<?xml version=\"1.0\" encoding=\"utf-8\"?><r/>", false), "", "", "",
       "XML declaration \"utf-8\" conflicts with physical encoding UTF-16LE"},
      {"UTF-16BE mark, UTF-16LE declared", be + Wide("<?xml version=\"1.0\" encoding=\"UTF-16LE\"?><r/>", true), "", "",
       "", "XML declaration \"utf-16le\" conflicts with physical encoding UTF-16BE"},
      {"UTF-16BE without mark", Wide("<?xml version=\"1.0\"?><r/>", true), "UTF-16BE", "",
       "<?xml version=\"1.0\"?><r/>", ""},
      {"UTF-16LE without mark, own name declared", Wide("<?xml version=\"1.0\" encoding=\"utf-16le\"?><r/>", false),
       "UTF-16LE", "", "<?xml version=\"1.0\" encoding=\"utf-16le\"?><r/>", ""},
      {"UTF-16LE with mark, no declaration", le + Wide("<r>", false) + "\x3D\xD8\x00\xDE"s + Wide("</r>", false),
       "UTF-16LE", le, "<r>\U0001F600</r>", ""},
      {"UTF-16LE odd length", le + Wide("<r/>", false) + "x", "", "", "", "invalid or lossy UTF-16LE input"},
      {"UTF-16LE unpaired high surrogate", le + Wide("<r>", false) + "\x3D\xD8" + Wide("</r>", false), "", "", "",
       "invalid or lossy UTF-16LE input"},
      {"UTF-16BE reversed surrogates", be + Wide("<r>", true) + "\xDE\x00\xD8\x3D" + Wide("</r>", true), "", "", "",
       "invalid or lossy UTF-16BE input"},
      {"UTF-16LE mark then U+FFFD kept", le + Wide("<r>", false) + "\xFD\xFF" + Wide("</r>", false), "UTF-16LE", le,
       "<r>\uFFFD</r>", ""},
      {"UTF-32LE mark", "\xFF\xFE\x00\x00<\0\0\0"s, "", "", "", "UTF-32 is not supported"},
      {"UTF-32BE mark", "\x00\x00\xFE\xFF\0\0\0<"s, "", "", "", "UTF-32 is not supported"},
      {"UTF-16LE starting with U+0000 looks like UTF-32", "\xFF\xFE\x00\x00"s, "", "", "", "UTF-32 is not supported"},
      {"empty", "", "UTF-8", "", "", ""},
  };
  for (const DecodeCase& c : cases) {
    // Names the row in a failure message, as all rows share the same assertions.
    SCOPED_TRACE(c.name);
    auto d = Decode(c.data);
    if (!c.error.empty()) {
      // ASSERT leaves the test at once, so error() below is read only when there is an error.
      ASSERT_FALSE(d.has_value());
      EXPECT_EQ(d.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(d.has_value()) << d.error().message;
    EXPECT_EQ(d->format.Encoding, c.encoding);
    EXPECT_EQ(d->format.BOM, c.bom);
    EXPECT_EQ(d->text, c.text);
    // The round trip uses only what Decode returned, so a wrong codec or a lost mark shows up here
    // even when the text is right.
    auto again = d->format.Encode(d->text);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, c.data);
  }
}

TEST(DeclarationEncoding, FollowsTheDeclarationPattern) {
  // A hyphen before "encoding" leaves a word boundary and matches, whereas an underscore is a word
  // character and does not. Only the stretch before the keyword is barred from containing '?'; the
  // value itself ends at a quote alone.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"<?xml version=\"1.0\" encoding=\"a\"?>", "a"},
      {"<?xml encoding=\"a\" encoding=\"b\"?>", "b"},  // [^?]* is greedy
      {"<?xml encoding=\"a\" encoding=\"\"?>", "a"},   // an empty value cannot match
      {"<?xml encoding=\"abc'?>", "abc"},              // either quote closes
      {"<?xml encoding=\"a?b\"?>", "a?b"},             // the value may run past the first '?'
      {"<?xml\fencoding\n=\r'x'", "x"},
      {"<?xmlencoding=\"a\"?>", std::nullopt},
      {"<?xml version=\"1.0\"?>encoding=\"a\"", std::nullopt},
      {"<?xml _encoding=\"a\"?>", std::nullopt},
      {"<?xml -encoding=\"a\"?>", "a"},
      {"<?xml encoding=a?>", std::nullopt},
      {"<?xml encoding=\"a", std::nullopt},
      {"<?xm", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    auto got = DeclarationEncoding(text);
    // Once both agree on presence, a set want guarantees that got can be dereferenced.
    ASSERT_EQ(got.has_value(), want.has_value());
    if (want) {
      EXPECT_EQ(*got, *want);
    }
  }
}

// The hand-written code pages must agree with the system's converter on
// every byte of the upper half: the same character where it has one, and a
// refusal of the file where it has none.
TEST(Decode, CodePageTablesMatchSystemConverter) {
  // The first name goes into the declaration and is expected in Decode's error; the second is what
  // iconv calls the same code page.
  for (const auto& [declared, system] : {std::pair{"windows-1251", "CP1251"},
                                         {"windows-1252", "CP1252"},
                                         {"ISO-8859-1", "ISO-8859-1"},
                                         {"US-ASCII", "ASCII"}}) {
    // iconv_open takes the target first, so this converts from the code page to UTF-8.
    iconv_t cd = iconv_open("UTF-8", system);
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << system;
    // An int counter, since an unsigned char would wrap from FF to 0 and never end the loop.
    for (int b = 0x80; b <= 0xFF; ++b) {
      SCOPED_TRACE(std::string(declared) + " byte " + std::to_string(b));
      char in[1] = {static_cast<char>(b)};
      char out[8] = {};
      // iconv advances these pointers and lowers the counts below, so the arrays need separate
      // cursors.
      char* inp = in;
      char* outp = out;
      size_t inLeft = 1, outLeft = sizeof out;
      // A result of -1 means iconv has no character for this byte; Decode must then refuse it too.
      const bool defined = iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1);
      // The byte comes last so that its conversion is the tail of the decoded text.
      const std::string doc =
          "<?xml version=\"1.0\" encoding=\"" + std::string(declared) + "\"?>" + std::string(1, static_cast<char>(b));
      auto d = Decode(doc);
      if (!defined) {
        ASSERT_FALSE(d.has_value());
        EXPECT_EQ(d.error().message, "invalid or lossy " + std::string(declared) + " input");
        continue;
      }
      ASSERT_TRUE(d.has_value()) << d.error().message;
      // The space used is the length of the character: 80 in CP1252 becomes E2 82 AC, leaving 5 of
      // 8 bytes free, so want has 3.
      const std::string want(out, sizeof out - outLeft);
      EXPECT_EQ(d->text.substr(d->text.size() - want.size()), want);
    }
    iconv_close(cd);
  }
}

TEST(Encode, RefusesWhatTheEncodingCannotHold) {
  const Format cp{"windows-1251", "", Codec::Windows1251};
  auto ok = cp.Encode("Ёж € №");
  ASSERT_TRUE(ok.has_value());
  // Ё, ж, € and № become A8, E6, 88 and B9, one byte each, and the spaces stay as they are.
  EXPECT_EQ(*ok, "\xA8\xE6 \x88 \xB9");

  auto bad = cp.Encode("<r>中</r>");
  ASSERT_FALSE(bad.has_value());
  // Only the prefix is compared; the detail after the colon is left open.
  EXPECT_TRUE(bad.error().message.starts_with("result cannot be represented in windows-1251: ")) << bad.error().message;

  const Format utf16{"UTF-16BE", "\xFE\xFF", Codec::UTF16BE};
  auto wide = utf16.Encode("<r>中</r>");
  ASSERT_TRUE(wide.has_value());
  // Encode puts the mark in front itself, and 中 (U+4E2D) is written high byte first as 4E 2D.
  EXPECT_EQ(*wide, "\xFE\xFF"s + Wide("<r>", true) + "\x4E\x2D" + Wide("</r>", true));

  // A character that a merge brings into a narrower document is refused, never replaced.
  for (const auto& [format, text] : {std::pair{Format{"US-ASCII", "", Codec::ASCII}, "<r>\u00e9</r>"},
                                     {Format{"ISO-8859-1", "", Codec::Latin1}, "<r>\u20ac</r>"},
                                     {Format{"windows-1252", "", Codec::Windows1252}, "<r>\u0081</r>"}}) {
    // Each character lies just outside its target: U+00E9 is above 7F, U+20AC is above FF, and
    // U+0081 has no place in windows-1252, matching Decode's refusal of byte 81.
    auto refused = format.Encode(text);
    ASSERT_FALSE(refused.has_value()) << format.Encoding;
    EXPECT_TRUE(refused.error().message.starts_with("result cannot be represented in " + format.Encoding + ": "))
        << refused.error().message;
  }

  // FF never occurs in UTF-8. The default Format is UTF-8 itself, so even the encoding that needs
  // no conversion has to validate its source.
  for (const Format& f : {Format{}, cp, utf16}) {
    auto invalid = f.Encode("a\xFF");
    ASSERT_FALSE(invalid.has_value());
    EXPECT_EQ(invalid.error().message, "invalid UTF-8 source");
  }
}

}  // namespace
}  // namespace tarnel::xmltree
