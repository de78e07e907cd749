#include "xmltree/document.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "xmltree/memory.h"

namespace tarnel::xmltree {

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
    case PartKind::Element: return "element";
    case PartKind::Text: return "text";
    case PartKind::CData: return "cdata";
    case PartKind::Comment: return "comment";
    case PartKind::Instruction: return "instruction";
  }
  return "";
}

std::vector<Node*> Node::Children() const {
  std::vector<Node*> children;
  for (const Part& part : Parts) {
    if (part.Kind == PartKind::Element && part.Element != nullptr) children.push_back(part.Element);
  }
  return children;
}

std::optional<std::string_view> Node::Attribute(const xmltree::Name& name) const {
  for (const xmltree::Attribute& a : Attributes) {
    if (a.Name == name) return a.Value;
  }
  return std::nullopt;
}

std::string Node::DirectText() const {
  std::string text;
  for (const Part& part : Parts) {
    if (part.Kind == PartKind::Text || part.Kind == PartKind::CData) text += part.Text;
  }
  return text;
}

namespace {

constexpr size_t kFirstNodeChunk = 16;
constexpr size_t kLastNodeChunk = 4096;
constexpr size_t kHugeNodeChunkBytes = 2 * kHugePage;
constexpr size_t kFirstTextBlock = 4096;
constexpr size_t kLastTextBlock = size_t{1} << 20;
constexpr size_t kWholeText = 16384;  // longer texts are kept as they come

}  // namespace

// A run of nodes constructed one by one in raw storage. Small documents use
// ordinary allocations of growing size; once a document has many nodes the
// chunks become huge-page regions.
struct Document::NodeChunk {
  Node* nodes = nullptr;
  size_t capacity = 0;
  size_t used = 0;
  bool huge = false;

  explicit NodeChunk(size_t n) : capacity(n) {
    const size_t bytes = n * sizeof(Node);
    huge = bytes >= kHugePage;
    void* p = huge ? AllocateHugeRegion(bytes) : ::operator new(bytes, std::align_val_t{alignof(Node)});
    nodes = static_cast<Node*>(p);
  }
  ~NodeChunk() {
    for (size_t i = 0; i < used; ++i) nodes[i].~Node();
    if (huge) {
      FreeHugeRegion(nodes);
    } else {
      ::operator delete(nodes, std::align_val_t{alignof(Node)});
    }
  }
  NodeChunk(const NodeChunk&) = delete;
  NodeChunk& operator=(const NodeChunk&) = delete;
};

Document::Document() = default;
Document::~Document() = default;

std::string_view Document::Keep(std::string text) {
  if (text.size() > kWholeText) {
    pool_.push_back(std::move(text));
    return pool_.back();
  }
  if (textBlocks_.empty() || textBlockSize_ - textBlockUsed_ < text.size()) {
    textBlockSize_ = textBlocks_.empty() ? kFirstTextBlock : std::min(textBlockSize_ * 2, kLastTextBlock);
    textBlockSize_ = std::max(textBlockSize_, text.size());
    textBlocks_.push_back(std::make_unique_for_overwrite<char[]>(textBlockSize_));
    textBlockUsed_ = 0;
  }
  char* at = textBlocks_.back().get() + textBlockUsed_;
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  textBlockUsed_ += text.size();
  return std::string_view(at, text.size());
}

void Document::OwnSource(std::string text) {
  ownedSource_ = std::move(text);
  Source = ownedSource_;
}

Node* Document::NewNode() {
  if (nodeChunks_.empty() || nodeChunks_.back()->used == nodeChunks_.back()->capacity) {
    size_t n = kFirstNodeChunk;
    if (!nodeChunks_.empty()) {
      const size_t previous = nodeChunks_.back()->capacity;
      n = previous >= kLastNodeChunk ? kHugeNodeChunkBytes / sizeof(Node) : previous * 2;
    }
    nodeChunks_.push_back(std::make_unique<NodeChunk>(n));
  }
  NodeChunk& chunk = *nodeChunks_.back();
  Node* node = new (&chunk.nodes[chunk.used]) Node();
  ++chunk.used;
  node->owner = this;
  return node;
}

}  // namespace tarnel::xmltree
