// The lossless XML tree. A Document remembers every byte of its source:
// written out in order (write.h), its Parts reproduce Source exactly, and an
// edit changes only the node, part or attribute it touches.
//
// Memory: a Document owns its decoded text (Source; or borrows the caller's,
// see ParseBorrowed), every Node (stable addresses) with its lists, and a
// pool for text that edits create. Every node belongs to the Document that
// made it (NewNode, Import, Parse): all its views (raw spellings, decoded
// values, names) point into that Document's Source or pool, its lists and
// its name and namespace records (InternName, InternURI) live in that
// Document's arena, and its edits keep their text there, so they stay valid
// as long as that Document lives (a view a caller sets itself must live as
// long: a literal, or text given to Keep; SetParts and SetAttributes copy
// the parts and attributes, not their text). A node
// placed into another document's tree (the merge inserts remote elements
// into the local tree) still lives in its own Document: keep every Document
// alive until the result is serialised, or place an Import instead, which
// belongs wholly to the importing Document. Neither a Document nor a Node
// can be copied or moved; Parse hands out a unique_ptr, nodes are handed
// out by pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <memory_resource>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/arena.h"
#include "base/error.h"
#include "xmltree/encoding.h"
#include "xmltree/list.h"
#include "xmltree/short_view.h"

namespace tarnel::xmltree {

// Deepest accepted nesting of elements; bounds every recursive walk.
inline constexpr int kMaxDepth = 2048;

// The namespace name reserved for the prefix "xml", always in scope.
inline constexpr std::string_view kXMLNamespace = "http://www.w3.org/XML/1998/namespace";
// The namespace name reserved for "xmlns" declarations.
inline constexpr std::string_view kXMLNSNamespace = "http://www.w3.org/2000/xmlns/";

// An expanded name. Namespace declarations are ordinary attributes:
// xmlns:p has URI "xmlns" and Local "p"; xmlns has URI "" and Local "xmlns".
// The views must outlive the Name (they normally point into a Document).
struct Name {
  std::string_view URI;
  std::string_view Local;

  // "{" + URI + "}" + Local, braces always present ("{}root").
  std::string String() const;
  // Names of one document's elements share their texts (InternName), so
  // equal views are mostly the very same: no bytes to compare.
  bool operator==(const Name& o) const {
    return Local.size() == o.Local.size() && URI.size() == o.URI.size() &&
           (Local.data() == o.Local.data() || Local == o.Local) && (URI.data() == o.URI.data() || URI == o.URI);
  }
};

// NameHash hashes an expanded name, for maps and sets keyed by Name.
struct NameHash {
  size_t operator()(const Name& n) const;
};

struct Node;
struct Document;

enum class PartKind : uint8_t { Element, Text, CData, Comment, Instruction };

// "element", "text", "cdata", "comment" or "instruction".
std::string_view KindName(PartKind kind);

// One item of content of an element or of the document.
//   Element      Element set; Raw and Text empty.
//   Text         Raw as written; Text with references resolved, line ends LF.
//   CData        Raw the whole section with markers; Text the content.
//   Comment      Raw with "<!--" and "-->"; Text the content.
//   Instruction  Raw the whole instruction (XML declaration too), or a
//                document type declaration without internal subset;
//                Text empty.
// A part is 16 bytes: Text is mostly Raw itself or Raw without its markers,
// and then it is told by two small trims of Raw; only a Text of its own (a
// resolved reference, a normalised line end) makes a record of both views,
// kept by the document that made the part. An element part holds only its
// element.
struct Part {
  PartKind Kind = PartKind::Text;

 private:
  enum class Form : uint8_t { Trimmed, Empty, Record };
  struct Views {
    std::string_view raw, text;
  };
  uint8_t head_ = 0, tail_ = 0;  // Trimmed: Text is Raw without so many bytes at each end
  Form form_ = Form::Trimmed;
  uint32_t size_ = 0;
  union {
    Node* element_;
    const char* data_ = nullptr;  // Raw's first byte
    const Views* views_;
  };

 public:
  // The element of an element part; null for the other kinds.
  Node* Element() const { return Kind == PartKind::Element ? element_ : nullptr; }
  std::string_view Raw() const {
    switch (form_) {
      case Form::Trimmed:
      case Form::Empty:
        return Kind == PartKind::Element ? std::string_view() : std::string_view(data_, size_);
      case Form::Record:
        break;
    }
    return views_->raw;
  }
  std::string_view Text() const {
    if (Kind == PartKind::Element) return {};
    switch (form_) {
      case Form::Trimmed:
        return std::string_view(data_ + head_, size_ - head_ - tail_);
      case Form::Empty:
        return {};
      case Form::Record:
        break;
    }
    return views_->text;
  }

  // Of: the part of an element.
  static Part Of(Node* element);
  // Markup: a part of another kind with its raw spelling and text (views
  // that must live as long as the part); doc keeps the record of the two
  // views when text is neither empty nor inside raw near its ends.
  static Part Markup(PartKind kind, std::string_view raw, std::string_view text, Document& doc);
};

// One attribute with its exact spelling, one run of text in the owning
// document's Source or pool:
//   <a{leading}{LexicalName}{assignment}{quote}{rawValue}{quote}...
// Value is rawValue with references resolved and literal CR LF / CR turned
// into LF (tabs and line feeds stay; no attribute-value normalisation); it
// is held apart only when it differs from rawValue. Name's Local is
// LexicalName after its prefix, and its URI one record per distinct
// namespace name of the document (Document::InternURI), so that an
// attribute costs one pointer into its spelling, its lengths and two
// pointers. An attribute belongs to the document its views point into:
// the parser, Document::MakeAttribute and the edits make them.
class Attribute {
 public:
  Attribute() = default;

  xmltree::Name Name() const {
    const std::string_view lexical = LexicalName();
    const size_t colon = lexical.find(':');
    return {URI(), colon == std::string_view::npos ? lexical : lexical.substr(colon + 1)};
  }
  std::string_view URI() const { return uri_ != nullptr ? *uri_ : std::string_view(); }
  std::string_view LexicalName() const { return {spelling_ + leading_, name_}; }
  std::string_view Value() const { return value_ != nullptr ? *value_ : rawValue(); }
  std::string_view leading() const { return {spelling_, leading_}; }
  std::string_view assignment() const { return {spelling_ + leading_ + name_, assignment_}; }
  char quote() const { return spelling_[leading_ + name_ + assignment_]; }
  std::string_view rawValue() const { return {spelling_ + leading_ + name_ + assignment_ + 1, raw_}; }
  // The whole spelling, from the leading whitespace to the closing quote.
  std::string_view Spelling() const { return {spelling_, size_t{leading_} + name_ + assignment_ + raw_ + 2}; }

  // Spelled makes an attribute of its spelling, split at the given lengths
  // of leading, LexicalName and assignment; the rest is the quoted raw
  // value. Without a namespace and with Value equal to rawValue until the
  // setters say otherwise; every view must live as long as the attribute.
  static Attribute Spelled(std::string_view spelling, size_t leading, size_t name, size_t assignment);
  void SetURI(const std::string_view* uri) { uri_ = uri; }
  void SetDecodedValue(const std::string_view* value) { value_ = value; }

 private:
  const char* spelling_ = " =\"\"";
  const std::string_view* uri_ = nullptr;    // null: no namespace
  const std::string_view* value_ = nullptr;  // null: Value is rawValue
  uint32_t leading_ = 1;
  uint32_t name_ = 0;
  uint32_t assignment_ = 1;
  uint32_t raw_ = 0;
};

// IsNamespaceDeclaration: the attribute is xmlns="..." or xmlns:p="...".
bool IsNamespaceDeclaration(const Attribute& a);

// One distinct name of a document's elements, as written and expanded,
// shared by every element of that document so named (Document::InternName).
struct ElementName {
  xmltree::Name Expanded;
  std::string_view Lexical;
  Document* Owner = nullptr;  // the document whose nodes bear it
};

// One element. Start/End are byte offsets in the owning Document's Source
// as parsed ([<, past the closing > or />)); edits leave them unchanged, and
// a node that was not parsed in its document (NewNode, Import) has both 0.
// The attribute and part lists live in the owning document's arena
// (Document::Memory); a list too large for the arena's blocks is given back
// as soon as it is replaced, the rest with the document. Only a Document
// makes nodes.
struct Node {
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  Node(Node&&) = delete;
  Node& operator=(Node&&) = delete;

  // The expanded name, and the name as written.
  const xmltree::Name& Name() const { return name_->Expanded; }
  std::string_view LexicalName() const { return name_->Lexical; }
  // The document whose Source and pool the node's views point into (told
  // by its name record, which always belongs to the node's document).
  Document* owner() const { return name_->Owner; }
  List<xmltree::Attribute> Attributes;
  List<Part> Parts;
  Node* Parent = nullptr;
  ShortView openTail;  // after the last attribute: whitespace, then ">" or "/>"
  ShortView close;     // the closing tag as written; empty when self-closing
  uint32_t Start = 0;
  uint32_t End = 0;
  // The node's place among its document's nodes in the order they were
  // made: document order for a parsed tree, whose root is 0.
  uint32_t Number = 0;
  bool selfClosing = false;

  // SetName names the element: with texts its document keeps (they may be
  // any caller's), or with a record of its document (InternName).
  void SetName(std::string_view lexicalName, const xmltree::Name& name);
  void SetName(const ElementName* name) { name_ = name; }
  // SetAttributes replaces the attribute list by a copy of attributes
  // (their views are not copied).
  void SetAttributes(std::span<const xmltree::Attribute> attributes);

  // The child elements, in order.
  std::vector<Node*> Children() const;
  // Value of the first attribute with this expanded name, if any.
  std::optional<std::string_view> Attribute(const xmltree::Name& name) const;
  // Concatenated Text of the node's own text and cdata parts, untrimmed.
  std::string DirectText() const;
  // Whether any part is an element.
  bool HasChildElements() const;

  // Writing (write.cc): the opening tag rebuilt from raw fields; the whole
  // element; appending the whole element to out.
  std::string Opening() const;
  std::string XML() const;
  void WriteXML(std::string& out) const;

  // Edits (write.cc). SetParts replaces the content (copied into the
  // node's own list) and makes this node the Parent of the elements among
  // the parts; a self-closing element that receives parts becomes an
  // open/close pair ("/>" -> ">", " />" -> " >",
  // close "</" + LexicalName + ">"). ReplaceAttribute sets (keeping the
  // attribute's spelling, value escaped for its quote), appends (a copy of
  // incoming with a single leading space) or, with incoming null, removes the
  // first attribute named `name` (its leading whitespace goes with it).
  // AdoptAttribute does the same with an attribute parsed in another version
  // of the element, except that a value set is written as incoming spells it
  // (its "=", quote and raw value; its place and the whitespace before it
  // stay): so a reader sees the very value it saw there, a literal tab as a
  // space and "&#9;" as a tab, and a reference stays one where this file's
  // encoding lacks its character.
  void SetParts(std::span<const Part> parts);
  void SetParts(std::initializer_list<Part> parts) { SetParts(std::span<const Part>(parts.begin(), parts.size())); }
  void ReplaceAttribute(const xmltree::Name& name, const xmltree::Attribute* incoming);
  void AdoptAttribute(const xmltree::Name& name, const xmltree::Attribute* incoming);
  // AdoptAttributes is AdoptAttribute for many names, each named once, with
  // the result of adopting them one by one in order, in time linear in the
  // number of attributes and changes (an element may carry 100,000).
  using AttributeChange = std::pair<xmltree::Name, const xmltree::Attribute*>;
  void AdoptAttributes(std::span<const AttributeChange> changes);

 private:
  friend struct Document;
  explicit Node(const ElementName* unnamed) : name_(unnamed) {}
  const ElementName* name_;
  // The edit both attribute setters share; the attribute whose value was
  // set in place, for the caller to spell, or null.
  xmltree::Attribute* setAttribute(const xmltree::Name& name, const xmltree::Attribute* incoming);
  // A copy of incoming whose text this node's document keeps, with a single
  // leading space: an attribute appended by the setters.
  xmltree::Attribute keptCopy(const xmltree::Attribute& incoming) const;
};

// One parsed file. Parts holds everything at document level, with exactly one
// element Part for Root. Source is the whole file as UTF-8 without its mark:
// a view of the document's own copy (OwnSource), or of the caller's bytes
// after ParseBorrowed.
struct Document {
  Node* Root = nullptr;
  std::vector<Part> Parts;
  xmltree::Format Format;
  std::string_view Source;

  // sourceBytes, when known, sizes the arena's first block for a tree
  // parsed from that much text.
  explicit Document(size_t sourceBytes = 0);
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // The document as text (the Parts written out), and as bytes in its own
  // encoding with its own byte-order mark.
  std::string Text() const;
  Result<std::string> Bytes() const;

  // Keep stores text in the document's pool and returns a view of it that
  // lives as long as the document.
  std::string_view Keep(std::string text);
  // KeepView stores a view of text the document already holds (its Source
  // or pool) and returns where the view stays, for a record to point to.
  const std::string_view* KeepView(std::string_view kept);
  // InternURI returns the document's one record of a namespace name, made
  // (and its text kept) the first time it is asked for; null for "".
  const std::string_view* InternURI(std::string_view uri);
  // MakeAttribute makes an attribute of this document, its texts kept:
  // spelled {leading}{lexicalName}{assignment}{quote}{rawValue}{quote},
  // in the namespace uri, with the value value.
  // InternName returns the document's one record of the element name
  // lexicalName in the namespace uri (a record of InternURI), with Local
  // the part after its prefix; made, and its text kept, the first time.
  const ElementName* InternName(std::string_view lexicalName, const std::string_view* uri);
  xmltree::Attribute MakeAttribute(std::string_view leading, std::string_view lexicalName, std::string_view assignment,
                                   char quote, std::string_view rawValue, std::string_view uri, std::string_view value);
  // NewNode creates an empty node owned by this document.
  Node* NewNode();
  // Import copies element and its whole subtree into this document: the
  // new nodes, their lists and every text they view belong to this
  // document, so the copy stays valid and editable after element's document
  // ends, and its edits never touch that document. The copy's Parent is
  // null until it is placed (SetParts of its new parent sets it).
  Node* Import(const Node& element);
  // The arena of the document's nodes and their part and attribute lists:
  // storage is handed out in order and given back only when the document
  // ends (a list too large for the arena's blocks, as soon as it is
  // replaced), so building a tree costs no allocation per element.
  std::pmr::memory_resource* Memory() { return &arena_; }
  // How many nodes the document has made: its tree has no more.
  size_t NodesMade() const { return nodesMade_; }
  // ReleaseReserve hands the arena's room that the document has not used
  // yet back to the system until the document uses it (Arena::ReleaseRest):
  // for a document that is complete, as a parsed one is.
  void ReleaseReserve() { arena_.ReleaseRest(); }
  // OwnSource makes text the document's own copy and Source a view of it.
  void OwnSource(std::string text);

 private:
  struct NodeChunk;
  std::string ownedSource_;
  // Nodes, their lists and small kept texts live in the arena (declared
  // first, so that it ends last); nodes are made in chunks of growing size,
  // large kept texts are kept whole in pool_.
  base::Arena arena_;
  std::vector<std::unique_ptr<NodeChunk>> nodeChunks_;
  uint32_t nodesMade_ = 0;
  std::deque<std::string> pool_;
  std::unordered_map<std::string_view, const std::string_view*> uris_;
  ElementName unnamed_{{}, {}, this};  // the name of a new node
  struct NameKey {
    std::string_view lexical;
    const std::string_view* uri;
    bool operator==(const NameKey&) const = default;
  };
  struct NameKeyHash {
    size_t operator()(const NameKey& k) const;
  };
  std::unordered_map<NameKey, const ElementName*, NameKeyHash> names_;
  const ElementName* lastName_ = nullptr;  // the last asked for, often asked for again
  const std::string_view* lastNameURI_ = nullptr;
};

// Writes each part in order: an element by WriteXML, anything else by Raw.
void WriteParts(std::string& out, std::span<const Part> parts);
std::string PartsXML(std::span<const Part> parts);

// EscapeAttributeValue escapes a value for the given quote character:
// & < CR LF TAB become &amp; &lt; &#13; &#10; &#9;, and the quote itself
// &apos; or &quot;. ">" and the other quote stay.
std::string EscapeAttributeValue(std::string_view value, char quote);

}  // namespace tarnel::xmltree
