// Physical encodings of XML files. Documents live in memory as UTF-8 and are
// written back in the encoding they were read in, with the same byte-order
// mark. Supported: "UTF-8", "UTF-16LE", "UTF-16BE", and the single-byte
// "windows-1251", "windows-1252", "ISO-8859-1" and "US-ASCII".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarnel::xmltree {

enum class Codec { None, UTF16LE, UTF16BE, Windows1251, Windows1252, Latin1, ASCII };

struct Format {
  std::string Encoding = "UTF-8";
  std::string BOM;            // EF BB BF, FF FE, FE FF or empty
  Codec codec = Codec::None;  // None for UTF-8

  // Encode converts UTF-8 text to BOM + bytes in this encoding. Fails with
  // "invalid UTF-8 source" or "result cannot be represented in %s: %w".
  Result<std::string> Encode(std::string_view text) const;
};

struct Decoded {
  std::string text;
  xmltree::Format format;
  // Set by DecodeBorrowed for UTF-8 input instead of text: the text is this
  // view of the caller's bytes.
  std::optional<std::string_view> borrowed;
};

// Decode detects the encoding from the first bytes and the XML declaration,
// decodes to UTF-8 and refuses anything that would not be written back byte
// for byte ("invalid or lossy %s input") or whose declaration contradicts it.
Result<Decoded> Decode(std::string_view data);

// DecodeOwned is Decode taking the bytes over: UTF-8 input becomes the text
// without a copy.
Result<Decoded> DecodeOwned(std::string data);

// DecodeBorrowed is Decode without copying UTF-8 input: the result's text
// is a view of data (borrowed), which must outlive its use. Other encodings
// are converted into text as usual.
Result<Decoded> DecodeBorrowed(std::string_view data);

// DeclarationEncoding returns the encoding named by an XML declaration at the
// very start of text: the case-insensitive match of
//   ^<\?xml\s+[^?]*\bencoding\s*=\s*["']([^"']+)["']
// (whitespace is space, tab, LF, FF, CR), or nothing when there is none.
std::optional<std::string_view> DeclarationEncoding(std::string_view text);

}  // namespace tarnel::xmltree
