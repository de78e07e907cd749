#include "xmltree/write_pieces.h"

#include <string>

#include "xmltree/encoding.h"
#include "xmltree/utf8.h"

namespace tarnel::xmltree {

namespace {

constexpr size_t kPiece = size_t{1} << 20;

// Pieces gathers the text and hands it on, encoded, whenever a mebibyte
// has gathered; pieces end between parts, so at a character's end.
class Pieces {
 public:
  Pieces(const Document& doc, const Put& put) : doc_(doc), put_(put) { text_.reserve(2 * kPiece); }

  Result<void> parts(std::span<const Part> parts) {
    for (const Part& p : parts) {
      if (p.Kind != PartKind::Element) {
        text_ += p.Raw();
      } else if (p.Element() != nullptr) {
        if (auto r = element(*p.Element()); !r) return r;
      }
      if (auto r = flushFull(); !r) return r;
    }
    return {};
  }

  Result<void> flush() {
    if (text_.empty()) return {};
    Result<void> r = {};
    if (doc_.Format.codec == Codec::None) {
      if (!ValidUTF8Fast(text_)) return Fail("invalid UTF-8 source");
      r = put_(text_);
    } else {
      Result<std::string> bytes = doc_.Format.Encode(text_);
      // Encode tells where in the whole text a character fails: ask it
      // about the whole text for the same message.
      if (!bytes) return Fail(doc_.Format.Encode(doc_.Text()).error());
      r = put_(std::string_view(*bytes).substr(doc_.Format.BOM.size()));
    }
    text_.clear();
    return r;
  }

 private:
  // element writes small elements whole and opens up a large one (as
  // parsed: its size after edits does not matter, only the pieces' sizes).
  Result<void> element(const Node& n) {
    if (n.End - n.Start < kPiece) {
      n.WriteXML(text_);
      return {};
    }
    text_ += n.Opening();
    if (auto r = parts(n.Parts); !r) return r;
    text_ += n.close;
    return {};
  }

  Result<void> flushFull() { return text_.size() >= kPiece ? flush() : Result<void>{}; }

  const Document& doc_;
  const Put& put_;
  std::string text_;
};

}  // namespace

Result<void> WriteBytesInPieces(const Document& doc, const Put& put) {
  if (!doc.Format.BOM.empty()) {
    if (auto r = put(doc.Format.BOM); !r) return r;
  }
  Pieces pieces(doc, put);
  if (auto r = pieces.parts(doc.Parts); !r) return r;
  return pieces.flush();
}

}  // namespace tarnel::xmltree
