#include "xmltree/parse.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <memory_resource>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/memory.h"
#include "base/quote.h"
#include "base/text.h"
#include "xmltree/resolve.h"

namespace tarnel::xmltree {

namespace {

// Expat copies its input into a buffer of twice the piece it is fed;
// feeding it small pieces keeps that copy small (the three parses of a
// merge hold theirs at once).
constexpr size_t kChunk = size_t{64} << 10;

constexpr std::string_view kXMLNSLiteral = "xmlns";

// Content of at least this many parts may keep the storage it was read
// into (in the document's arena too) rather than be copied once more
// (Builder::takeParts): as much as half a huge page, which a copy would
// take in whole huge pages as well.
constexpr size_t kLongContent = base::kHugePage / 2 / sizeof(Part);

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsBlank(std::string_view s) { return base::TrimSpace(s).empty(); }

// Markup that begins with "<!" and is neither a comment nor a CDATA section.
bool IsDirective(std::string_view token) {
  return token.size() >= 3 && token.starts_with("<!") && token[2] != '-' && token[2] != '[';
}

// Where offset lies in text as people count it: the line (from 1; LF, CR
// LF and a lone CR each end one) and the column (from 1, in characters).
std::string LineAndColumn(std::string_view text, size_t offset) {
  size_t line = 1, lineStart = 0;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    const bool ends = text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'));
    if (ends) {
      ++line;
      lineStart = i + 1;
    }
  }
  size_t column = 1;
  for (size_t i = lineStart; i < offset && i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Splits a raw opening tag ("<" ... ">") into the node's lexical name,
// attributes (names and raw spelling, in memory) and tail. False when the
// tag does not have the expected shape.
bool ScanOpening(std::string_view tag, Node& node, std::string_view& lexicalName, std::pmr::memory_resource& memory) {
  auto isSpace = [](char c) { return IsSpace(c); };
  const size_t n = tag.size();
  size_t j = 1;
  while (j < n && !isSpace(tag[j]) && tag[j] != '/' && tag[j] != '>') ++j;
  if (j >= n) return false;
  lexicalName = tag.substr(1, j - 1);
  for (;;) {
    size_t k = j;
    while (k < n && isSpace(tag[k])) ++k;
    if (k >= n) return false;
    if (tag[k] == '/' || tag[k] == '>') {
      node.openTail = tag.substr(j);
      node.selfClosing = tag[k] == '/';
      return true;
    }
    size_t l = k;
    while (l < n && !isSpace(tag[l]) && tag[l] != '=') ++l;
    if (l >= n) return false;
    const size_t m = tag.find_first_of("\"'", l);
    if (m == std::string_view::npos) return false;
    const size_t i = tag.find(tag[m], m + 1);
    if (i == std::string_view::npos) return false;
    node.Attributes.push_back(Attribute::Spelled(tag.substr(j, i + 1 - j), k - j, l - k, m - l), memory);
    j = i + 1;
  }
}

class Builder {
 public:
  // With a visitor the Builder keeps no tree: each element is read into a
  // node reused per depth and handed to the visitor.
  // partial: the text is the head of a longer document; it is read as far
  // as it goes, without the checks of its end.
  Builder(Document& doc, ElementVisitor* visitor, bool partial = false)
      : doc_(doc), src_(doc.Source), visitor_(visitor), partial_(partial) {
    bindings_[std::string_view("xml")].push_back(&kXMLNamespace);
  }
  ~Builder() {
    if (parser_ != nullptr) XML_ParserFree(parser_);
  }

  Result<void> Run();

 private:
  // One expat parser over src_[from, end). Returns true when the input was
  // consumed; false with *failure set, or false with *restartAt set when
  // parsing must go on with a fresh parser (document-level content that
  // expat refuses but the tree keeps or reports in its own words).
  bool Feed(size_t from, std::optional<Error>* failure, std::optional<size_t>* restartAt);
  void NewParser();

  // Event bookkeeping.
  bool Begin(size_t* start, size_t* end);
  void Flush();
  void Stop(std::string message);
  bool AtDocumentLevel() const { return stack_.empty(); }
  void Append(Part part);
  Error Diagnose(enum XML_Error code, size_t errorIndex, std::optional<size_t>* restartAt);
  // "XML at byte 85 (line 3, column 7): message": the offset in Source,
  // and where people look for it.
  std::string At(size_t offset, std::string_view message) const;

  // Handlers.
  void OnStart();
  void OnEnd();
  void OnText();
  void OnDefault(const char* s, int len);
  void OnDoctypeToken(std::string_view token);
  void OnComment();
  void OnInstruction(std::string_view target);
  void OnDeclaration(const char* version);
  void OnCdataStart();
  void OnCdataEnd();

  // Namespaces.
  // The record of the namespace name bound to prefix; null when unbound
  // (or bound to "", which undeclares the default namespace).
  const std::string_view* Lookup(std::string_view prefix) const;
  void Bind(std::string_view prefix, std::string_view uri);
  std::optional<Error> CheckPrefix(std::string_view lexical) const;

  Node* ScratchNode(size_t attributes);
  void takeParts(Node& node, size_t first);

  Document& doc_;
  std::string_view src_;
  ElementVisitor* visitor_;
  bool partial_;
  std::vector<Node*> scratch_;  // per depth, with a visitor
  XML_Parser parser_ = nullptr;
  size_t base_ = 0;         // offset in Source of the current parser's input
  bool restarted_ = false;  // the current parser does not start the file
  size_t pos_ = 0;          // end of the last event
  bool runOpen_ = false;    // a text run is pending
  size_t runStart_ = 0, runEnd_ = 0;
  bool inCdata_ = false;
  size_t cdataStart_ = 0;
  // A document type declaration is read token by token while open; once
  // closed, parsing resumes after it with a fresh parser (resumeAt_).
  bool inDoctype_ = false;
  bool sawDoctype_ = false;
  size_t doctypeStart_ = 0;
  std::optional<size_t> resumeAt_;
  std::vector<Node*> stack_;
  // Parts of every open element, innermost last; an element's segment
  // begins at partMarks_ and moves into the node when it closes
  // (takeParts). Document-level parts go straight to the document.
  List<Part> parts_;
  std::vector<size_t> partMarks_;
  std::vector<size_t> bindingMarks_;  // per open element: size of declared_ before it
  std::vector<std::string_view> declared_;
  std::unordered_map<std::string_view, std::vector<const std::string_view*>> bindings_;
  std::optional<Error> error_;
};

Builder* Self(void* data) { return static_cast<Builder*>(data); }

std::string Builder::At(size_t offset, std::string_view message) const {
  return "XML at byte " + std::to_string(offset) + " (" + LineAndColumn(src_, offset) + "): " + std::string(message);
}

void Builder::NewParser() {
  if (parser_ != nullptr) XML_ParserFree(parser_);
  parser_ = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser_, this);
  XML_SetElementHandler(
      parser_, [](void* d, const XML_Char*, const XML_Char**) { Self(d)->OnStart(); },
      [](void* d, const XML_Char*) { Self(d)->OnEnd(); });
  XML_SetCharacterDataHandler(parser_, [](void* d, const XML_Char*, int) { Self(d)->OnText(); });
  XML_SetCommentHandler(parser_, [](void* d, const XML_Char*) { Self(d)->OnComment(); });
  XML_SetProcessingInstructionHandler(
      parser_, [](void* d, const XML_Char* target, const XML_Char*) { Self(d)->OnInstruction(target); });
  XML_SetCdataSectionHandler(
      parser_, [](void* d) { Self(d)->OnCdataStart(); }, [](void* d) { Self(d)->OnCdataEnd(); });
  XML_SetXmlDeclHandler(
      parser_, [](void* d, const XML_Char* version, const XML_Char*, int) { Self(d)->OnDeclaration(version); });
  // Deliberately no doctype or other DTD handler: a <!DOCTYPE arrives at the
  // default handler token by token, and any internal subset stops parsing
  // at its "[", before a declaration in it is read.
  XML_SetDefaultHandler(parser_, [](void* d, const XML_Char* s, int len) { Self(d)->OnDefault(s, len); });
}

void Builder::Stop(std::string message) {
  if (!error_) error_ = Error{std::move(message)};
  XML_StopParser(parser_, XML_FALSE);
}

// Notes the event's [start, end) in Source. Every event must begin where
// the previous one ended; anything expat skipped silently (a leading U+FEFF)
// would otherwise be lost on writing.
bool Builder::Begin(size_t* start, size_t* end) {
  if (error_) return false;
  const auto index = XML_GetCurrentByteIndex(parser_);
  *start = base_ + static_cast<size_t>(index < 0 ? 0 : index);
  *end = *start + static_cast<size_t>(XML_GetCurrentByteCount(parser_));
  if (*start != pos_) {
    if (AtDocumentLevel() && src_.substr(pos_).starts_with("\xEF\xBB\xBF")) {
      Stop("text outside root element");
    } else {
#ifdef TARNEL_FUZZING
      __builtin_trap();
#endif
      Stop(At(pos_, "input skipped by the tokenizer"));
    }
    return false;
  }
  pos_ = *end;
  return true;
}

void Builder::Append(Part part) {
  if (AtDocumentLevel()) {
    doc_.Parts.push_back(part);
  } else if (visitor_ == nullptr) {
    parts_.push_back(part, *doc_.Memory());
  }
}

// The node for the element opening at the current depth, with room for its
// attributes. The room grows geometrically: the list lives in the arena,
// which takes nothing back, so growing it tag by tag to the exact size
// would add up to the square of the largest tag.
Node* Builder::ScratchNode(size_t attributes) {
  const size_t depth = stack_.size();
  if (scratch_.size() <= depth) scratch_.push_back(doc_.NewNode());
  Node& n = *scratch_[depth];
  n.Attributes.clear();
  if (attributes > n.Attributes.capacity()) {
    n.Attributes.reserve(std::max(attributes, 2 * n.Attributes.capacity()), *doc_.Memory());
  }
  n.Parts.clear();
  n.Parent = nullptr;
  n.close = {};
  n.selfClosing = false;
  return &n;
}

void Builder::Flush() {
  if (!runOpen_) return;
  runOpen_ = false;
  // A scan keeps no text inside the root, so there is nothing to resolve.
  if (visitor_ != nullptr && !AtDocumentLevel()) return;
  const std::string_view raw = src_.substr(runStart_, runEnd_ - runStart_);
  const Part part = Part::Markup(PartKind::Text, raw, ResolveReferences(raw, doc_), doc_);
  if (AtDocumentLevel() && !IsBlank(part.Text())) {
    Stop("text outside root element");
    return;
  }
  Append(part);
}

void Builder::OnText() {
  size_t start, end;
  if (!Begin(&start, &end)) return;
  if (inCdata_) return;
  if (!runOpen_) {
    runOpen_ = true;
    runStart_ = start;
  }
  runEnd_ = end;
}

void Builder::OnDefault(const char* s, int len) {
  const std::string_view data(s, static_cast<size_t>(len));
  if (inDoctype_) {
    OnDoctypeToken(data);
    return;
  }
  if (data == "<!DOCTYPE" && AtDocumentLevel() && doc_.Root == nullptr && !sawDoctype_) {
    Flush();
    size_t end;
    if (!Begin(&doctypeStart_, &end)) return;
    inDoctype_ = true;
    return;
  }
  if (data.starts_with("<!")) {
    if (!error_) Stop("DTD and XML directives are not supported");
    return;
  }
  // Whitespace between document-level items arrives here; it forms text runs
  // like character data inside elements.
  OnText();
}

// A document type declaration without internal subset (a name, perhaps a
// public or system identifier) is kept whole as an "instruction" part of the
// prolog, written back as read; nothing it names is fetched. The parser that
// read it is left behind: one that has seen an external identifier lets an
// undefined entity pass, and no entity is ever defined here.
void Builder::OnDoctypeToken(std::string_view token) {
  size_t start, end;
  if (!Begin(&start, &end)) return;
  if (token == "[") {
    Stop("DTD and XML directives are not supported");
    return;
  }
  if (token != ">") return;
  inDoctype_ = false;
  sawDoctype_ = true;
  Append(Part::Markup(PartKind::Instruction, src_.substr(doctypeStart_, end - doctypeStart_), {}, doc_));
  resumeAt_ = end;
  XML_StopParser(parser_, XML_FALSE);
}

void Builder::OnComment() {
  Flush();
  size_t start, end;
  if (!Begin(&start, &end)) return;
  const std::string_view raw = src_.substr(start, end - start);
  Append(Part::Markup(PartKind::Comment, raw, raw.substr(4, raw.size() - 7), doc_));
}

void Builder::OnInstruction(std::string_view target) {
  Flush();
  size_t start, end;
  if (!Begin(&start, &end)) return;
  // Namespaces in XML leaves colons to qualified names; a target is not one.
  if (target.find(':') != std::string_view::npos) {
    Stop(At(start, "invalid processing instruction target " + base::Quote(target)));
    return;
  }
  Append(Part::Markup(PartKind::Instruction, src_.substr(start, end - start), {}, doc_));
}

void Builder::OnDeclaration(const char* version) {
  Flush();
  size_t start, end;
  if (!Begin(&start, &end)) return;
  if (restarted_) {
    Stop(At(start, "XML declaration not at start of document"));
    return;
  }
  if (version == nullptr || std::string_view(version) != "1.0") {
    Stop(At(start, "unsupported XML version " + base::Quote(version == nullptr ? "" : version)));
    return;
  }
  Append(Part::Markup(PartKind::Instruction, src_.substr(start, end - start), {}, doc_));
}

void Builder::OnCdataStart() {
  Flush();
  size_t start, end;
  if (!Begin(&start, &end)) return;
  inCdata_ = true;
  cdataStart_ = start;
}

void Builder::OnCdataEnd() {
  size_t start, end;
  if (!Begin(&start, &end)) return;
  inCdata_ = false;
  const std::string_view raw = src_.substr(cdataStart_, end - cdataStart_);
  Append(Part::Markup(PartKind::CData, raw, NormalizeLineEnds(raw.substr(9, raw.size() - 12), doc_), doc_));
}

const std::string_view* Builder::Lookup(std::string_view prefix) const {
  auto it = bindings_.find(prefix);
  if (it == bindings_.end() || it->second.empty()) return nullptr;
  return it->second.back();
}

void Builder::Bind(std::string_view prefix, std::string_view uri) {
  bindings_[prefix].push_back(doc_.InternURI(uri));
  declared_.push_back(prefix);
}

std::optional<Error> Builder::CheckPrefix(std::string_view lexical) const {
  const size_t colon = lexical.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  // A qualified name is prefix ":" local with both parts non-empty.
  if (lexical.find(':', colon + 1) != std::string_view::npos || colon == 0 || colon + 1 == lexical.size()) {
    return Error{"invalid qualified name " + base::Quote(lexical)};
  }
  const std::string_view prefix = lexical.substr(0, colon);
  if (prefix == kXMLNSLiteral) return std::nullopt;
  if (Lookup(prefix) == nullptr) return Error{"undeclared namespace prefix " + base::Quote(prefix)};
  return std::nullopt;
}

void Builder::OnStart() {
  Flush();
  size_t start, end;
  if (!Begin(&start, &end)) return;
  if (stack_.size() >= static_cast<size_t>(kMaxDepth)) {
    Stop("XML nesting exceeds 2048 elements");
    return;
  }
  const size_t attributes = static_cast<size_t>(XML_GetSpecifiedAttributeCount(parser_)) / 2;
  Node* node = visitor_ != nullptr ? ScratchNode(attributes) : doc_.NewNode();
  node->Attributes.reserve(attributes, *doc_.Memory());
  std::string_view lexicalName;
  if (!ScanOpening(src_.substr(start, end - start), *node, lexicalName, *doc_.Memory())) {
    Stop("malformed opening element");
    return;
  }
  node->Start = start;
  for (Attribute& a : node->Attributes) {
    const std::string_view raw = a.rawValue();
    const std::string_view value = ResolveReferences(raw, doc_);
    if (value.data() != raw.data()) a.SetDecodedValue(doc_.KeepView(value));
  }

  // Namespace declarations first: later declarations of the tag are in scope
  // for its earlier attributes and for its own name.
  bindingMarks_.push_back(declared_.size());
  for (const Attribute& a : node->Attributes) {
    const std::string_view lexical = a.LexicalName();
    const std::string_view value = a.Value();
    if (lexical == kXMLNSLiteral) {
      if (value == kXMLNamespace || value == kXMLNSNamespace) {
        Stop("reserved namespace URI");
        return;
      }
      Bind("", value);
    } else if (lexical.starts_with("xmlns:")) {
      const std::string_view p = lexical.substr(6);
      const bool bad = p.empty() || p == kXMLNSLiteral || (p == "xml" && value != kXMLNamespace) ||
                       (p != "xml" && value == kXMLNamespace) || value == kXMLNSNamespace || value.empty();
      if (bad) {
        Stop("invalid namespace declaration " + std::string(p));
        return;
      }
      Bind(p, value);
    }
  }
  if (lexicalName.starts_with("xmlns:")) {
    Stop("xmlns cannot be an element prefix");
    return;
  }
  if (attributes != node->Attributes.size()) {
    Stop("attribute token mismatch");
    return;
  }
  if (auto e = CheckPrefix(lexicalName)) {
    Stop(e->message);
    return;
  }
  const size_t colon = lexicalName.find(':');
  node->SetName(
      doc_.InternName(lexicalName, Lookup(colon == std::string_view::npos ? "" : lexicalName.substr(0, colon))));

  // Expanded-name duplicates: a linear search for ordinary tags, a hash set
  // for tags with many attributes.
  const bool hashed = node->Attributes.size() > 16;
  std::unordered_set<Name, NameHash> seen;
  for (size_t i = 0; i < node->Attributes.size(); ++i) {
    Attribute& a = node->Attributes[i];
    const std::string_view lexical = a.LexicalName();
    if (auto e = CheckPrefix(lexical)) {
      Stop(e->message);
      return;
    }
    if (const size_t colon = lexical.find(':'); colon != std::string_view::npos) {
      const std::string_view prefix = lexical.substr(0, colon);
      a.SetURI(prefix == kXMLNSLiteral ? &kXMLNSLiteral : Lookup(prefix));
    }
    const Name name = a.Name();
    bool duplicate = false;
    if (hashed) {
      duplicate = !seen.insert(name).second;
    } else {
      for (size_t k = 0; k < i && !duplicate; ++k) duplicate = node->Attributes[k].Name() == name;
    }
    if (duplicate) {
      Stop("duplicate attribute " + name.String());
      return;
    }
  }

  if (!stack_.empty()) {
    node->Parent = stack_.back();
  } else if (doc_.Root != nullptr) {
    Stop("multiple root elements");
    return;
  } else {
    doc_.Root = node;
  }
  Append(Part::Of(node));
  stack_.push_back(node);
  partMarks_.push_back(parts_.size());
  if (visitor_ != nullptr) visitor_->Start(*node);
}

void Builder::OnEnd() {
  Flush();
  size_t start, end;
  if (!Begin(&start, &end)) return;
  if (stack_.empty()) {
    Stop("unexpected end element");
    return;
  }
  Node* node = stack_.back();
  if (!node->selfClosing) node->close = src_.substr(start, end - start);
  node->End = end;
  const size_t first = partMarks_.back();
  partMarks_.pop_back();
  if (visitor_ != nullptr) {
    visitor_->End();
  } else {
    takeParts(*node, first);
  }
  stack_.pop_back();
  const size_t mark = bindingMarks_.back();
  bindingMarks_.pop_back();
  while (declared_.size() > mark) {
    bindings_[declared_.back()].pop_back();
    declared_.pop_back();
  }
}

// An element's content, parts_[first, end), moves into the node. Usually it
// is copied into the document's arena, sized exactly. Long content that
// fills most of the stack (a list of tens of thousands of elements) takes
// the stack's storage instead, so that it is never held twice, and the few
// parts before it start a new stack.
void Builder::takeParts(Node& node, size_t first) {
  std::pmr::memory_resource& memory = *doc_.Memory();
  const size_t count = parts_.size() - first;
  if (count < kLongContent || count < parts_.capacity() / 2) {
    node.Parts.assign(std::span<const Part>(parts_.data() + first, count), memory);
    parts_.truncate(first);
    return;
  }
  List<Part> enclosing;
  enclosing.assign(std::span<const Part>(parts_.data(), first), memory);
  parts_.erase(parts_.begin(), parts_.begin() + first);
  node.Parts = parts_;
  parts_ = enclosing;
}

// Decides the message for an error of expat. Inside an element it is the
// tokenizer's own, at the offset where the failing token began. At document
// level the system names the fault itself, and the token after the root (to
// be checked as a second root) is handed to a fresh parser through
// *restartAt.
Error Builder::Diagnose(enum XML_Error code, size_t errorIndex, std::optional<size_t>* restartAt) {
  const std::string_view expatMessage = XML_ErrorString(code);
  if (inDoctype_) return Error{At(doctypeStart_, expatMessage)};
  if (!AtDocumentLevel() || inCdata_) {
    size_t start = pos_;
    if (inCdata_) {
      start = cdataStart_;
    } else if (runOpen_) {
      start = (errorIndex >= runEnd_ && runEnd_ < src_.size() && src_[runEnd_] == '<') ? runEnd_ : runStart_;
    }
    if (IsDirective(src_.substr(start))) return Error{"DTD and XML directives are not supported"};
    if (code == XML_ERROR_NO_ELEMENTS) return Error{At(start, "unexpected end of input inside an element")};
    return Error{At(start, expatMessage)};
  }
  // Whitespace before the fault belongs to the document; other text here is
  // refused by Flush.
  Flush();
  if (error_) return *error_;
  const size_t at = pos_;
  const std::string_view rest = src_.substr(at);
  size_t k = 0;
  while (k < rest.size() && IsSpace(rest[k])) ++k;
  const std::string_view token = rest.substr(k);
  auto keepBlanks = [&] {
    if (k == 0) return;
    const std::string_view raw = rest.substr(0, k);
    Append(Part::Markup(PartKind::Text, raw, ResolveReferences(raw, doc_), doc_));
    pos_ = at + k;
  };

  if (code == XML_ERROR_NO_ELEMENTS && token.empty()) {
    if (doc_.Root != nullptr) {
      keepBlanks();
      restartAt->emplace(src_.size());
      return Error{};
    }
    return Error{"XML has no root element"};
  }
  if (code == XML_ERROR_JUNK_AFTER_DOC_ELEMENT && token.starts_with("<") && !token.starts_with("<!") &&
      !token.starts_with("</")) {
    // A second element (or a misplaced declaration): a fresh parser reads it
    // so that its own faults are reported in order before "multiple root
    // elements".
    restartAt->emplace(pos_);
    return Error{};
  }
  // A CDATA section is character data, which XML allows only inside the
  // root, even when it holds nothing but blanks.
  if (token.starts_with("<![CDATA[")) {
    // (In a head the section may close after its end.)
    if (token.find("]]>", 9) == std::string_view::npos && !partial_) {
      return Error{At(at + k, "unclosed CDATA section")};
    }
    return Error{"text outside root element"};
  }
  if (IsDirective(token)) return Error{"DTD and XML directives are not supported"};
  if (token.starts_with("</")) return Error{"unexpected end element"};
  if (token.starts_with("<") || token.empty()) return Error{At(at + k, expatMessage)};
  return Error{"text outside root element"};
}

bool Builder::Feed(size_t from, std::optional<Error>* failure, std::optional<size_t>* restartAt) {
  // The tokenizer guesses UTF-16 from a NUL among the first two bytes even
  // when told the input is UTF-8, and would then read a different document.
  // NUL is never allowed in XML: refuse it here as the tokenizer would.
  if (src_.size() - from >= 2 && (src_[from] == '\0' || src_[from + 1] == '\0')) {
    failure->emplace(Error{At(from, XML_ErrorString(XML_ERROR_INVALID_TOKEN))});
    return false;
  }
  NewParser();
  base_ = from;
  size_t offset = from;
  for (;;) {
    // The tokenizer reads a token that does not end in what it was given
    // again from its start with the next piece: the piece grows with what
    // it holds unread, so that a token of megabytes (an attribute value,
    // a comment) is read a few times, not once per piece.
    const size_t held = offset - std::min(offset, pos_);
    const size_t n = std::min(std::max(kChunk, held), src_.size() - offset);
    const bool last = offset + n == src_.size();
    const bool final = last && !partial_;
    void* buffer = XML_GetBuffer(parser_, static_cast<int>(std::max<size_t>(n, 1)));
    if (buffer == nullptr) {
      failure->emplace(Error{"XML parser out of memory"});
      return false;
    }
    if (n > 0) std::memcpy(buffer, src_.data() + offset, n);
    if (XML_ParseBuffer(parser_, static_cast<int>(n), final) == XML_STATUS_ERROR) {
      if (resumeAt_) {
        *restartAt = *resumeAt_;
        resumeAt_.reset();
        return false;
      }
      if (error_) {
        *failure = error_;
        return false;
      }
      const auto index = XML_GetCurrentByteIndex(parser_);
      const size_t errorIndex = base_ + static_cast<size_t>(index < 0 ? 0 : index);
      Error e = Diagnose(XML_GetErrorCode(parser_), errorIndex, restartAt);
      if (!restartAt->has_value()) failure->emplace(std::move(e));
      return false;
    }
    if (error_) {
      *failure = error_;
      return false;
    }
    if (last) return true;
    offset += n;
  }
}

Result<void> Builder::Run() {
  // The tree measures its spellings in 32 bits.
  if (src_.size() > UINT32_MAX) return Fail("XML of 4 GiB or more is not supported");
  size_t from = 0;
  for (;;) {
    std::optional<Error> failure;
    std::optional<size_t> restartAt;
    if (Feed(from, &failure, &restartAt)) break;
    if (failure) return Fail(*failure);
    if (*restartAt >= src_.size()) {
      pos_ = src_.size();
      break;
    }
    from = *restartAt;
    restarted_ = true;
  }
  if (partial_) return error_ ? Fail(*error_) : Result<void>{};
  Flush();
  if (error_) return Fail(*error_);
  if (doc_.Root == nullptr) return Fail("XML has no root element");
  if (pos_ != src_.size() || !stack_.empty()) {
#ifdef TARNEL_FUZZING
    __builtin_trap();
#endif
    return Fail(At(pos_, "input not fully read by the tokenizer"));
  }
  return {};
}

}  // namespace

namespace {

size_t TextSize(const Decoded& decoded) { return decoded.borrowed ? decoded.borrowed->size() : decoded.text.size(); }

void SetSource(Document& doc, Decoded&& decoded) {
  if (decoded.borrowed) {
    doc.Source = *decoded.borrowed;
  } else {
    doc.OwnSource(std::move(decoded.text));
  }
  doc.Format = std::move(decoded.format);
}

Result<std::unique_ptr<Document>> Build(Result<Decoded> decoded) {
  if (!decoded) return Fail(decoded.error());
  auto doc = std::make_unique<Document>(TextSize(*decoded));
  SetSource(*doc, std::move(*decoded));
  Builder builder(*doc, nullptr);
  if (auto r = builder.Run(); !r) return Fail(r.error());
  doc->ReleaseReserve();
  return doc;
}

}  // namespace

Result<std::unique_ptr<Document>> Parse(std::string_view data) { return Build(Decode(data)); }

Result<std::unique_ptr<Document>> ParseSettings(std::string_view data) {
  auto doc = Parse(data);
  if (!doc) return doc;
  for (const Part& p : (*doc)->Parts) {
    if (p.Kind == PartKind::Instruction && p.Raw().starts_with("<!")) {
      return Fail("DTD and XML directives are not supported");
    }
  }
  return doc;
}

Result<std::unique_ptr<Document>> ParseOwned(std::string data) { return Build(DecodeOwned(std::move(data))); }

Result<std::unique_ptr<Document>> ParseBorrowed(std::string_view data) { return Build(DecodeBorrowed(data)); }

namespace {

struct Unseen : ElementVisitor {
  void Start(const Node&) override {}
  void End() override {}
};

}  // namespace

Result<void> CheckHead(std::string_view head) {
  // The head may end inside a character: up to three bytes of one (of a
  // UTF-8 sequence, or of a UTF-16 surrogate pair and a byte over).
  Result<Decoded> decoded = DecodeBorrowed(head);
  for (size_t cut = 1; !decoded && cut <= 3 && cut < head.size(); ++cut) {
    if (Result<Decoded> shorter = DecodeBorrowed(head.substr(0, head.size() - cut))) decoded = std::move(shorter);
  }
  if (!decoded) return Fail(decoded.error());
  Document doc;
  SetSource(doc, std::move(*decoded));
  Unseen visitor;
  Builder builder(doc, &visitor, true);
  return builder.Run();
}

Result<void> Scan(std::string_view data, ElementVisitor& visitor) {
  Result<Decoded> decoded = DecodeBorrowed(data);
  if (!decoded) return Fail(decoded.error());
  Document doc;  // the source, and texts of resolved references
  SetSource(doc, std::move(*decoded));
  Builder builder(doc, &visitor);
  return builder.Run();
}

}  // namespace tarnel::xmltree
