/*
 * Builds and copies XML trees whose nodes, names, attributes and markup refer to text by view
 * instead of owning it. A Document keeps the storage behind those views: an arena for nodes,
 * records and shorter texts, and a pool for long ones. Names pass through InternURI and then
 * InternName, so that equal names share one record, and attributes are composed by MakeAttribute
 * into a single kept spelling. Import carries an element from one tree into another by sending
 * every string through the receiving document. Nodes and views are therefore usable only while
 * their document lives.
 */
#include "xmltree/document.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

namespace tarnel::xmltree {

// Writes the expanded name as "{URI}Local"; a name without a namespace still gets its braces, as
// in "{}item".
std::string Name::String() const {
  std::string s;
  s.reserve(URI.size() + Local.size() + 2);
  s += '{';
  s += URI;
  s += '}';
  s += Local;
  return s;
}

std::string_view KindName(PartKind kind) {
  switch (kind) {
    case PartKind::Element:
      return "element";
    case PartKind::Text:
      return "text";
    case PartKind::CData:
      return "cdata";
    case PartKind::Comment:
      return "comment";
    case PartKind::Instruction:
      return "instruction";
  }
  // Reached only by a value that is none of the enumerators.
  return "";
}

Part Part::Of(Node* element) {
  Part p;
  p.Kind = PartKind::Element;
  p.element_ = element;
  return p;
}

// Keeps text as offsets into raw where it can: raw "<!--hi-->" with text "hi" gives head 4 and
// tail 3. Text that lies elsewhere, such as "a&b" decoded from "a&amp;b", or that is too far from
// either end, needs a record of both views. Neither form copies characters, so both views must
// outlast the part.
Part Part::Markup(PartKind kind, std::string_view raw, std::string_view text, Document& doc) {
  Part p;
  p.Kind = kind;
  // The views may belong to unrelated buffers; std::less_equal orders such pointers, where the
  // built-in <= promises nothing.
  const std::less_equal<const char*> notAfter;
  const bool inside = notAfter(raw.data(), text.data()) && notAfter(text.data() + text.size(), raw.data() + raw.size());
  if (raw.size() <= UINT32_MAX && (text.empty() || inside)) {
    const size_t head = text.empty() ? 0 : static_cast<size_t>(text.data() - raw.data());
    const size_t tail = text.empty() ? 0 : raw.size() - head - text.size();
    if (head <= UINT8_MAX && tail <= UINT8_MAX) {
      p.data_ = raw.data();
      p.size_ = static_cast<uint32_t>(raw.size());
      p.form_ = text.empty() ? Form::Empty : Form::Trimmed;
      p.head_ = static_cast<uint8_t>(head);
      p.tail_ = static_cast<uint8_t>(tail);
      return p;
    }
  }
  void* at = doc.Memory()->allocate(sizeof(Views), alignof(Views));
  p.views_ = new (at) Views{raw, text};
  p.form_ = Form::Record;
  return p;
}

// An element part may hold a null node; it is skipped, so the result can be shorter than the count
// of element parts.
std::vector<Node*> Node::Children() const {
  std::vector<Node*> children;
  for (const Part& part : Parts) {
    if (part.Kind == PartKind::Element && part.Element() != nullptr) children.push_back(part.Element());
  }
  return children;
}

// Matches the expanded name, not the prefix as written. An absent attribute gives nullopt, which
// differs from one that is present with an empty value.
std::optional<std::string_view> Node::Attribute(const xmltree::Name& name) const {
  for (const xmltree::Attribute& a : Attributes) {
    if (a.Name() == name) return a.Value();
  }
  return std::nullopt;
}

// The spelling is leading space, name, assignment, quote, raw value and quote, without gaps; the 2
// stands for the quotes. For ' id="x1"' of 8 characters, the lengths 1, 2 and 1 leave 8 - 1 - 2 -
// 1 - 2 = 2 for the value. Only the pointer is stored, so the spelling must already be kept, and
// the lengths must fit it.
Attribute Attribute::Spelled(std::string_view spelling, size_t leading, size_t name, size_t assignment) {
  Attribute a;
  a.spelling_ = spelling.data();
  a.leading_ = static_cast<uint32_t>(leading);
  a.name_ = static_cast<uint32_t>(name);
  a.assignment_ = static_cast<uint32_t>(assignment);
  a.raw_ = static_cast<uint32_t>(spelling.size() - leading - name - assignment - 2);
  return a;
}

size_t NameHash::operator()(const Name& n) const {
  const size_t h = std::hash<std::string_view>{}(n.URI);
  return h ^ (std::hash<std::string_view>{}(n.Local) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

// The colon is part of the prefix test, so an attribute named "xmlnsfoo" is not a declaration.
bool IsNamespaceDeclaration(const Attribute& a) {
  const std::string_view lexical = a.LexicalName();
  return lexical == "xmlns" || lexical.starts_with("xmlns:");
}

bool Node::HasChildElements() const {
  for (const Part& p : Parts) {
    if (p.Kind == PartKind::Element) return true;
  }
  return false;
}

// Joins the element's own text in order without descending: <a>x<b>y</b>z</a> gives "xz".
std::string Node::DirectText() const {
  std::string text;
  for (const Part& part : Parts) {
    if (part.Kind == PartKind::Text || part.Kind == PartKind::CData) text += part.Text();
  }
  return text;
}

namespace {

constexpr size_t kFirstNodeChunk = 16;
// A chunk is no larger request than the arena serves from its blocks.
constexpr size_t kLastNodeChunk = base::Arena::kLargeRequest / sizeof(Node);
constexpr size_t kWholeText = 16384;  // longer texts are kept as they come

}  // namespace

// A run of nodes constructed one by one in storage of the arena.
struct Document::NodeChunk {
  Node* nodes = nullptr;
  size_t capacity = 0;
  size_t used = 0;

  NodeChunk(std::pmr::memory_resource& arena, size_t n) : capacity(n) {
    nodes = static_cast<Node*>(arena.allocate(n * sizeof(Node), alignof(Node)));
  }
  // Destroys only the nodes constructed so far; the rest of the capacity is raw storage. The
  // memory itself stays with the arena, which must still be alive here.
  ~NodeChunk() {
    for (size_t i = 0; i < used; ++i) nodes[i].~Node();
  }
  NodeChunk(const NodeChunk&) = delete;
  NodeChunk& operator=(const NodeChunk&) = delete;
};

// A parsed tree (its nodes and their lists) takes some three to five times
// the bytes of its text (far more for tiny elements): the arena's first
// block is sized for three, as far as a block goes.
Document::Document(size_t sourceBytes) : arena_(3 * sourceBytes) {}
// Defaulted here because deleting the owned chunks needs NodeChunk to be complete.
Document::~Document() = default;

// A text of 16384 characters is copied into the arena; one of 16385 is moved to the pool. Callers
// must use the returned view's length, since an arena copy has no terminating zero.
std::string_view Document::Keep(std::string text) {
  if (text.size() > kWholeText) {
    pool_.push_back(std::move(text));
    return pool_.back();
  }
  char* at = static_cast<char*>(arena_.allocate(text.size(), 1));
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  return std::string_view(at, text.size());
}

// Stores the view alone, so its characters must have been kept before.
const std::string_view* Document::KeepView(std::string_view kept) {
  void* at = arena_.allocate(sizeof(std::string_view), alignof(std::string_view));
  return new (at) std::string_view(kept);
}

// Equal URIs yield the same pointer within a document, which lets names compare URIs by address.
// Null stands for no namespace.
const std::string_view* Document::InternURI(std::string_view uri) {
  if (uri.empty()) return nullptr;
  if (auto it = uris_.find(uri); it != uris_.end()) return it->second;
  const std::string_view* record = KeepView(Keep(std::string(uri)));
  // The key comes from the kept copy, because the caller's characters may not last.
  uris_.emplace(*record, record);
  return record;
}

namespace {

// Splits at the first colon: "svg:rect" gives "rect", and a name without a colon is returned
// whole.
std::string_view LocalPart(std::string_view lexical) {
  const size_t colon = lexical.find(':');
  return colon == std::string_view::npos ? lexical : lexical.substr(colon + 1);
}

}  // namespace

// Hashing the URI's address is enough only because InternURI makes one record per URI.
size_t Document::NameKeyHash::operator()(const NameKey& k) const {
  return std::hash<std::string_view>{}(k.lexical) ^ std::hash<const void*>{}(k.uri);
}

// The uri must come from this document's InternURI; a pointer to an equal string elsewhere would
// produce a second record for the same name.
const ElementName* Document::InternName(std::string_view lexicalName, const std::string_view* uri) {
  // Runs of the same name, as in a list of like elements, are answered without a map lookup.
  if (lastName_ != nullptr && lastNameURI_ == uri && lastName_->Lexical == lexicalName) return lastName_;
  auto it = names_.find(NameKey{lexicalName, uri});
  if (it == names_.end()) {
    const std::less_equal<const char*> notAfter;
    const bool inSource = notAfter(Source.data(), lexicalName.data()) &&
                          notAfter(lexicalName.data() + lexicalName.size(), Source.data() + Source.size());
    // A name already inside Source is kept as a view of it; any other is copied first, since both
    // the record and the map key go on pointing at it.
    const std::string_view lexical = inSource ? lexicalName : Keep(std::string(lexicalName));
    void* at = arena_.allocate(sizeof(ElementName), alignof(ElementName));
    const auto* record = new (at)
        ElementName{xmltree::Name{uri != nullptr ? *uri : std::string_view(), LocalPart(lexical)}, lexical, this};
    it = names_.emplace(NameKey{lexical, uri}, record).first;
  }
  lastName_ = it->second;
  lastNameURI_ = uri;
  return lastName_;
}

void Node::SetName(std::string_view lexicalName, const xmltree::Name& name) {
  const std::string_view* uri = owner()->InternURI(name.URI);
  if (LocalPart(lexicalName) == name.Local) {
    name_ = owner()->InternName(lexicalName, uri);
    return;
  }
  // A name whose local part is not its lexical name's (a root renamed in
  // its expanded name only) gets a record of its own.
  void* at = owner()->Memory()->allocate(sizeof(ElementName), alignof(ElementName));
  // The URI pointer is null for an empty URI, so it is read only otherwise. This record does not
  // enter the name table, where it would answer for the ordinary name with the same spelling.
  name_ = new (at)
      ElementName{xmltree::Name{name.URI.empty() ? std::string_view() : *uri, owner()->Keep(std::string(name.Local))},
                  owner()->Keep(std::string(lexicalName)), owner()};
}

void Node::SetAttributes(std::span<const xmltree::Attribute> attributes) {
  Attributes.assign(attributes, *owner()->Memory());
}

// Writes rawValue between the quotes exactly as given, so the caller must have escaped it to suit
// that quote. The decoded value takes storage only if it differs: "a&amp;b" needs a separate
// "a&b", while "x1" is read from the spelling.
Attribute Document::MakeAttribute(std::string_view leading, std::string_view lexicalName, std::string_view assignment,
                                  char quote, std::string_view rawValue, std::string_view uri, std::string_view value) {
  std::string spelling;
  spelling.reserve(leading.size() + lexicalName.size() + assignment.size() + rawValue.size() + 2);
  spelling += leading;
  spelling += lexicalName;
  spelling += assignment;
  spelling += quote;
  spelling += rawValue;
  spelling += quote;
  Attribute a = Attribute::Spelled(Keep(std::move(spelling)), leading.size(), lexicalName.size(), assignment.size());
  a.SetURI(InternURI(uri));
  if (value != rawValue) a.SetDecodedValue(KeepView(Keep(std::string(value))));
  return a;
}

void Document::OwnSource(std::string text) {
  ownedSource_ = std::move(text);
  // Set after the move, because a short string's characters lie inside the string object. Views
  // into an earlier owned text do not survive this call, so it belongs before any names are
  // interned.
  Source = ownedSource_;
}

// Chunks hold 16, 32, 64 nodes and so on up to the limit. A full chunk is followed by a new one
// and never regrown, so node pointers stay valid.
Node* Document::NewNode() {
  if (nodeChunks_.empty() || nodeChunks_.back()->used == nodeChunks_.back()->capacity) {
    size_t n = kFirstNodeChunk;
    if (!nodeChunks_.empty()) {
      const size_t previous = nodeChunks_.back()->capacity;
      n = std::min(previous * 2, kLastNodeChunk);
    }
    nodeChunks_.push_back(std::make_unique<NodeChunk>(arena_, n));
  }
  NodeChunk& chunk = *nodeChunks_.back();
  Node* node = new (&chunk.nodes[chunk.used]) Node(&unnamed_);
  // Counted only once the constructor has returned, so the chunk never destroys a node that was
  // not built.
  ++chunk.used;
  node->Number = nodesMade_++;
  return node;
}

namespace {

// A copier of views into one document's pool. A view that lies inside one
// already copied (a text equal to its raw spelling, a comment's content)
// shares that copy instead of being kept again.
class ViewCopier {
 public:
  explicit ViewCopier(Document& doc) : doc_(doc) {}

  std::string_view copy(std::string_view view) {
    if (view.empty()) return {};
    return doc_.Keep(std::string(view));
  }
  // outerCopy must be the copy of outer: the position of view in outer is applied to it unchanged.
  // This also keeps the text inside its raw spelling, as the compact form in Part::Markup
  // requires.
  std::string_view copyWithin(std::string_view view, std::string_view outer, std::string_view outerCopy) {
    const std::less_equal<const char*> notAfter;
    if (!view.empty() && notAfter(outer.data(), view.data()) &&
        notAfter(view.data() + view.size(), outer.data() + outer.size())) {
      return outerCopy.substr(static_cast<size_t>(view.data() - outer.data()), view.size());
    }
    return copy(view);
  }

 private:
  Document& doc_;
};

// Rebuilds the spelling from its pieces, so spacing and quote style survive the copy.
Attribute importAttribute(const Attribute& a, Document& doc) {
  return doc.MakeAttribute(a.leading(), a.LexicalName(), a.assignment(), a.quote(), a.rawValue(), a.URI(), a.Value());
}

Part importText(const Part& part, ViewCopier& views, Document& doc) {
  const std::string_view raw = views.copy(part.Raw());
  return Part::Markup(part.Kind, raw, views.copyWithin(part.Text(), part.Raw(), raw), doc);
}

}  // namespace

// Iterative, so that the depth of a tree built by edits cannot exhaust the
// stack. Each node's copy is made before its children's, so the copies are
// numbered in document order.
Node* Document::Import(const Node& element) {
  ViewCopier views(*this);
  // Copies everything but the parts, for which it only reserves room; the loop below fills them
  // in.
  auto shallowCopy = [&](const Node& from) {
    Node* to = NewNode();
    to->SetName(from.LexicalName(), from.Name());
    to->Attributes.reserve(from.Attributes.size(), arena_);
    for (const xmltree::Attribute& a : from.Attributes) to->Attributes.push_back(importAttribute(a, *this), arena_);
    to->Parts.reserve(from.Parts.size(), arena_);
    to->openTail = views.copy(from.openTail);
    to->close = views.copy(from.close);
    to->selfClosing = from.selfClosing;
    return to;
  };
  struct Frame {
    const Node* from;
    Node* to;
    size_t next;
  };
  Node* root = shallowCopy(element);
  std::vector<Frame> stack{{&element, root, 0}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.from->Parts.size()) {
      stack.pop_back();
      continue;
    }
    // Advanced before any push, so that the parent resumes at the following part once the child's
    // frame is popped.
    const Part& part = top.from->Parts[top.next++];
    // Taken out of the frame because the push below may move the stack and leave top dangling.
    Node* parent = top.to;
    if (part.Kind != PartKind::Element) {
      parent->Parts.push_back(importText(part, views, *this), arena_);
      continue;
    }
    // An element part without a node is copied as such, which keeps the positions of the parts
    // equal in both trees.
    Part copy = Part::Of(nullptr);
    if (Node* from = part.Element(); from != nullptr) {
      copy = Part::Of(shallowCopy(*from));
      copy.Element()->Parent = parent;
      stack.push_back({from, copy.Element(), 0});
    }
    parent->Parts.push_back(copy, arena_);
  }
  // The root's Parent is not set here; placing the copy in a tree is left to the caller.
  return root;
}

}  // namespace tarnel::xmltree
