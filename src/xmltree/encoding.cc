#include "xmltree/encoding.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/memory.h"
#include "base/quote.h"
#include "base/utf8.h"
#include "xmltree/utf8.h"

namespace tarnel::xmltree {

namespace {

constexpr std::string_view kUTF8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUTF16LEMark = "\xFF\xFE";
constexpr std::string_view kUTF16BEMark = "\xFE\xFF";
constexpr int kReplacement = 0xFFFD;

// Single-byte code pages: ASCII below 0x80, a table for 0x80..0xFF. 0 marks
// a byte the code page leaves undefined; it decodes to U+FFFD, which no code
// page encodes back, so a file holding it fails the round-trip check instead
// of being changed.
using UpperHalf = std::array<uint16_t, 128>;

// Windows code page 1251; 0x98 is undefined.
constexpr UpperHalf kWindows1251 = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // F8
};

// ISO-8859-1: every byte is the code point of the same number.
constexpr UpperHalf kLatin1 = [] {
  UpperHalf t{};
  for (int i = 0; i < 128; ++i) t[i] = static_cast<uint16_t>(0x80 + i);
  return t;
}();

// Windows code page 1252: ISO-8859-1 with printable characters in place of
// most C1 controls. 0x81, 0x8D, 0x8F, 0x90 and 0x9D are undefined, as the
// system's converter has them; a file holding one is refused rather than
// read as a control character that the file's author never meant.
constexpr UpperHalf kWindows1252 = [] {
  UpperHalf t = kLatin1;
  constexpr uint16_t kLow[32] = {
      0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x0000, 0x017D, 0x0000,  // 88
      0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0000, 0x017E, 0x0178,  // 98
  };
  for (int i = 0; i < 32; ++i) t[i] = kLow[i];
  return t;
}();

// US-ASCII: nothing above 0x7F.
constexpr UpperHalf kASCII{};

// Every character of these upper halves lies below U+2200.
constexpr int kReverseLimit = 0x2200;

struct CodePageTables {
  // UTF-8 spelling of each upper-half byte (up to 3 bytes) and its length.
  std::array<std::array<char, 3>, 128> utf8{};
  std::array<uint8_t, 128> utf8Size{};
  // Code point -> byte for code points 0x80..0x21FF; 0 when absent.
  std::array<uint8_t, kReverseLimit> reverse{};

  explicit CodePageTables(const UpperHalf& upper) {
    for (int i = 0; i < 128; ++i) {
      const int rune = upper[i] == 0 ? kReplacement : upper[i];
      std::string s;
      base::AppendRune(s, rune);
      utf8Size[i] = static_cast<uint8_t>(s.size());
      std::memcpy(utf8[i].data(), s.data(), s.size());
      if (upper[i] != 0) reverse[upper[i]] = static_cast<uint8_t>(0x80 + i);
    }
  }
};

// Each table is built the first time a file of its code page is read or
// written, not when the program starts.
const CodePageTables& TablesOf(Codec c) {
  switch (c) {
    case Codec::Windows1252: {
      static const CodePageTables t(kWindows1252);
      return t;
    }
    case Codec::Latin1: {
      static const CodePageTables t(kLatin1);
      return t;
    }
    case Codec::ASCII: {
      static const CodePageTables t(kASCII);
      return t;
    }
    default: {
      static const CodePageTables t(kWindows1251);
      return t;
    }
  }
}

std::string DecodeCodePage(std::string_view body, const CodePageTables& t) {
  std::string out;
  out.reserve(body.size() + body.size() / 2);
  base::AdviseHugePages(out.data(), out.capacity());
  for (const char ch : body) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out += ch;
    } else {
      out.append(t.utf8[b - 0x80].data(), t.utf8Size[b - 0x80]);
    }
  }
  return out;
}

// Unpaired surrogates and a trailing odd byte become U+FFFD: the round-trip
// check then refuses the file with the encoding's own message.
std::string DecodeUTF16(std::string_view body, bool bigEndian) {
  std::string out;
  out.reserve(body.size());
  const size_t units = body.size() / 2;
  auto unit = [&](size_t i) -> int {
    const auto a = static_cast<unsigned char>(body[2 * i]);
    const auto b = static_cast<unsigned char>(body[2 * i + 1]);
    return bigEndian ? (a << 8 | b) : (b << 8 | a);
  };
  for (size_t i = 0; i < units; ++i) {
    const int u = unit(i);
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      base::AppendRune(out, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      base::AppendRune(out, kReplacement);
    } else {
      base::AppendRune(out, u);
    }
  }
  if (body.size() % 2 != 0) base::AppendRune(out, kReplacement);
  return out;
}

void AppendUnit(std::string& out, int u, bool bigEndian) {
  const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
  if (bigEndian) {
    out += hi;
    out += lo;
  } else {
    out += lo;
    out += hi;
  }
}

// text is valid UTF-8 here.
void EncodeUTF16(std::string_view text, bool bigEndian, std::string& out) {
  out.reserve(out.size() + text.size() * 2);
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      AppendUnit(out, c, bigEndian);
      ++i;
      continue;
    }
    size_t n;
    const int r = base::DecodeRune(text, i, &n);
    i += n;
    if (r >= 0x10000) {
      AppendUnit(out, 0xD800 + ((r - 0x10000) >> 10), bigEndian);
      AppendUnit(out, 0xDC00 + ((r - 0x10000) & 0x3FF), bigEndian);
    } else {
      AppendUnit(out, r, bigEndian);
    }
  }
}

// text is valid UTF-8 here.
Result<void> EncodeCodePage(std::string_view text, const CodePageTables& t, std::string& out) {
  out.reserve(out.size() + text.size());
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    size_t n;
    const int r = base::DecodeRune(text, i, &n);
    const uint8_t b = r < kReverseLimit ? t.reverse[r] : 0;
    if (b == 0) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "character U+%04X at byte %zu has no mapping", static_cast<unsigned>(r), i);
      return Fail(buf);
    }
    out += static_cast<char>(b);
    i += n;
  }
  return {};
}

bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool IsWordByte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool EqualFoldASCII(std::string_view text, size_t at, std::string_view lower) {
  if (at + lower.size() > text.size()) return false;
  for (size_t i = 0; i < lower.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[at + i]);
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    if (c != static_cast<unsigned char>(lower[i])) return false;
  }
  return true;
}

// Lower-cases ASCII, Latin-1 and Cyrillic letters; other text is kept.
std::string Lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
      ++i;
      continue;
    }
    size_t n;
    int r = base::DecodeRune(s, i, &n);
    if (r < 0) {
      out += s[i];
      ++i;
      continue;
    }
    if ((r >= 0xC0 && r <= 0xDE && r != 0xD7) || (r >= 0x410 && r <= 0x42F)) {
      r += 0x20;
    } else if (r >= 0x400 && r <= 0x40F) {
      r += 0x50;
    }
    base::AppendRune(out, r);
    i += n;
  }
  return out;
}

}  // namespace

std::optional<std::string_view> DeclarationEncoding(std::string_view text) {
  // (?i)^<\?xml\s+[^?]*\bencoding\s*=\s*["']([^"']+)["']
  if (!EqualFoldASCII(text, 0, "<?xml") || text.size() < 6 || !IsSpace(text[5])) return std::nullopt;
  size_t limit = text.find('?', 6);
  if (limit == std::string_view::npos) limit = text.size();
  // [^?]* is greedy: the last "encoding" before the first '?' that completes
  // a match wins.
  for (size_t p = limit; p-- > 6;) {
    if (p + 8 > limit) continue;
    if (!EqualFoldASCII(text, p, "encoding")) continue;
    if (IsWordByte(text[p - 1])) continue;
    size_t q = p + 8;
    while (q < text.size() && IsSpace(text[q])) ++q;
    if (q >= text.size() || text[q] != '=') continue;
    ++q;
    while (q < text.size() && IsSpace(text[q])) ++q;
    if (q >= text.size() || (text[q] != '"' && text[q] != '\'')) continue;
    const size_t valueStart = q + 1;
    const size_t close = text.find_first_of("\"'", valueStart);
    if (close == std::string_view::npos || close == valueStart) continue;
    return text.substr(valueStart, close - valueStart);
  }
  return std::nullopt;
}

Result<std::string> Format::Encode(std::string_view text) const {
  if (!ValidUTF8Fast(text)) return Fail("invalid UTF-8 source");
  std::string out;
  out.reserve(BOM.size() + (codec == Codec::UTF16LE || codec == Codec::UTF16BE ? 2 : 1) * text.size());
  base::AdviseHugePages(out.data(), out.capacity());
  out = BOM;
  switch (codec) {
    case Codec::None:
      out.append(text);
      break;
    case Codec::UTF16LE:
    case Codec::UTF16BE:
      EncodeUTF16(text, codec == Codec::UTF16BE, out);
      break;
    case Codec::Windows1251:
    case Codec::Windows1252:
    case Codec::Latin1:
    case Codec::ASCII:
      if (auto r = EncodeCodePage(text, TablesOf(codec), out); !r) {
        return Fail("result cannot be represented in " + Encoding + ": " + r.error().message);
      }
      break;
  }
  return out;
}

namespace {

// The names a declaration may give the single-byte encodings, lower-cased:
// the code pages' own names and the aliases registered for them. A file
// that declares one of them is read in that encoding.
struct CodePageName {
  std::string_view name;
  std::string_view encoding;
  Codec codec;
};
constexpr CodePageName kCodePageNames[] = {
    {"windows-1251", "windows-1251", Codec::Windows1251},
    {"cp1251", "windows-1251", Codec::Windows1251},
    {"windows-1252", "windows-1252", Codec::Windows1252},
    {"cp1252", "windows-1252", Codec::Windows1252},
    {"cswindows1252", "windows-1252", Codec::Windows1252},
    {"iso-8859-1", "ISO-8859-1", Codec::Latin1},
    {"iso_8859-1", "ISO-8859-1", Codec::Latin1},
    {"iso_8859-1:1987", "ISO-8859-1", Codec::Latin1},
    {"iso-ir-100", "ISO-8859-1", Codec::Latin1},
    {"latin1", "ISO-8859-1", Codec::Latin1},
    {"l1", "ISO-8859-1", Codec::Latin1},
    {"ibm819", "ISO-8859-1", Codec::Latin1},
    {"cp819", "ISO-8859-1", Codec::Latin1},
    {"csisolatin1", "ISO-8859-1", Codec::Latin1},
    {"us-ascii", "US-ASCII", Codec::ASCII},
    {"ascii", "US-ASCII", Codec::ASCII},
    {"ansi_x3.4-1968", "US-ASCII", Codec::ASCII},
    {"ansi_x3.4-1986", "US-ASCII", Codec::ASCII},
    {"iso-ir-6", "US-ASCII", Codec::ASCII},
    {"iso_646.irv:1991", "US-ASCII", Codec::ASCII},
    {"iso646-us", "US-ASCII", Codec::ASCII},
    {"us", "US-ASCII", Codec::ASCII},
    {"ibm367", "US-ASCII", Codec::ASCII},
    {"cp367", "US-ASCII", Codec::ASCII},
    {"csascii", "US-ASCII", Codec::ASCII},
};

const CodePageName* codePageNamed(std::string_view lowered) {
  for (const CodePageName& n : kCodePageNames) {
    if (n.name == lowered) return &n;
  }
  return nullptr;
}

// owned, when given, holds the same bytes as data and may be taken over;
// with borrow, UTF-8 text stays a view of data.
Result<Decoded> DecodeImpl(std::string_view data, std::string* owned, bool borrow) {
  Decoded d;
  Format& f = d.format;
  std::string_view body = data;
  auto startsWith = [&](std::string_view prefix) { return data.substr(0, prefix.size()) == prefix; };

  if (data.size() >= 4 &&
      (startsWith(std::string_view("\xFF\xFE\x00\x00", 4)) || startsWith(std::string_view("\x00\x00\xFE\xFF", 4)))) {
    return Fail("UTF-32 is not supported");
  }
  if (startsWith(kUTF8Mark)) {
    f.BOM = kUTF8Mark;
    body.remove_prefix(3);
  } else if (startsWith(kUTF16LEMark)) {
    f = Format{"UTF-16LE", std::string(kUTF16LEMark), Codec::UTF16LE};
    body.remove_prefix(2);
  } else if (startsWith(kUTF16BEMark)) {
    f = Format{"UTF-16BE", std::string(kUTF16BEMark), Codec::UTF16BE};
    body.remove_prefix(2);
  } else if (startsWith(std::string_view("<\0?\0", 4))) {
    f = Format{"UTF-16LE", "", Codec::UTF16LE};
  } else if (startsWith(std::string_view("\0<\0?", 4))) {
    f = Format{"UTF-16BE", "", Codec::UTF16BE};
  } else if (auto declared = DeclarationEncoding(data)) {
    const std::string name = Lower(*declared);
    if (const CodePageName* page = codePageNamed(name)) {
      f = Format{std::string(page->encoding), "", page->codec};
    } else if (name != "utf8" && name != "utf-8") {
      return Fail("unsupported or inconsistent XML encoding " + base::Quote(*declared));
    }
  }

  switch (f.codec) {
    case Codec::None:
      if (!ValidUTF8Fast(body)) return Fail("invalid UTF-8 data");
      if (borrow) {
        d.borrowed = body;
      } else if (owned != nullptr) {
        d.text = std::move(*owned);
        d.text.erase(0, f.BOM.size());
      } else {
        d.text.assign(body);
      }
      break;
    case Codec::UTF16LE:
    case Codec::UTF16BE:
      d.text = DecodeUTF16(body, f.codec == Codec::UTF16BE);
      break;
    case Codec::Windows1251:
    case Codec::Windows1252:
    case Codec::Latin1:
    case Codec::ASCII:
      d.text = DecodeCodePage(body, TablesOf(f.codec));
      break;
  }

  if (auto declared = DeclarationEncoding(d.borrowed ? *d.borrowed : d.text)) {
    const std::string name = Lower(*declared);
    const std::string physical = Lower(f.Encoding);
    const CodePageName* page = codePageNamed(name);
    const bool agree = name == physical || (physical == "utf-8" && name == "utf8") ||
                       (page != nullptr && page->encoding == f.Encoding) ||
                       (physical.starts_with("utf-16") && name == "utf-16");
    if (!agree) {
      return Fail("XML declaration " + base::Quote(name) + " conflicts with physical encoding " + f.Encoding);
    }
  }

  // A UTF-8 body that validated encodes back to itself; only the converted
  // encodings need the comparison.
  if (f.codec != Codec::None) {
    auto again = f.Encode(d.text);
    if (!again || *again != data) return Fail("invalid or lossy " + f.Encoding + " input");
  }
  return d;
}

}  // namespace

Result<Decoded> Decode(std::string_view data) { return DecodeImpl(data, nullptr, false); }

Result<Decoded> DecodeOwned(std::string data) { return DecodeImpl(data, &data, false); }

Result<Decoded> DecodeBorrowed(std::string_view data) { return DecodeImpl(data, nullptr, true); }

}  // namespace tarnel::xmltree
