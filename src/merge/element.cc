// The merge of one element: its name, attributes and content.
#include <algorithm>
#include <iterator>
#include <span>
#include <unordered_map>

#include "merge/engine.h"
#include "xmltree/parse.h"
#include "xmltree/resolve.h"
#include "xmltree/walk.h"

namespace tarnel::merge {

namespace {

// blank: whitespace as written. Whitespace written as a character reference
// was meant as content, so the written form is what counts.
bool blank(std::string_view raw) {
  for (char c : raw) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

// openingSize is the length of the opening tag as written from raw fields.
size_t openingSize(const Node& n) {
  size_t size = 1 + n.LexicalName().size() + n.openTail.size();
  for (const xmltree::Attribute& a : n.Attributes) {
    size += a.Spelling().size();
  }
  return size;
}

// Attribute lookup by expanded name; small lists are searched directly.
class AttributeMap {
 public:
  explicit AttributeMap(const Node& n) : attrs_(n.Attributes) {
    if (attrs_.size() > 16) {
      for (const xmltree::Attribute& a : attrs_) map_.try_emplace(a.Name(), &a);
    }
  }
  const xmltree::Attribute* find(const xmltree::Name& name) const {
    if (attrs_.size() > 16) {
      auto it = map_.find(name);
      return it == map_.end() ? nullptr : it->second;
    }
    for (const xmltree::Attribute& a : attrs_) {
      if (a.Name() == name) return &a;
    }
    return nullptr;
  }

 private:
  std::span<const xmltree::Attribute> attrs_;
  std::unordered_map<xmltree::Name, const xmltree::Attribute*, xmltree::NameHash> map_;
};

// Two sides agree on an attribute: both lack it or both have the same value.
bool attrEqual(const xmltree::Attribute* a, const xmltree::Attribute* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return xmltree::SameAttributeValue(*a, *b);
}

// placeAsRemote puts an attribute that local just took over from remote
// after the attribute that precedes it in remote, with the space remote
// wrote before it (an attribute on a line of its own stays so), when local
// has that predecessor; otherwise it stays last (relaxed only: hand-edited
// files keep one attribute a line in an order of their own).
constexpr size_t kPlacedAttributesLimit = 64;

void placeAsRemote(Node& l, const Node& r, const xmltree::Name& name) {
  auto named = [&name](const xmltree::Attribute& a) { return a.Name() == name; };
  const auto incoming = std::ranges::find_if(r.Attributes, named);
  if (incoming == r.Attributes.begin() || incoming == r.Attributes.end()) return;
  const xmltree::Name before = std::prev(incoming)->Name();
  auto& attrs = l.Attributes;
  const auto predecessor =
      std::ranges::find_if(attrs, [&before](const xmltree::Attribute& a) { return a.Name() == before; });
  const auto adopted = std::ranges::find_if(attrs, named);
  if (predecessor == attrs.end() || adopted == attrs.end()) return;
  *adopted = l.owner()->MakeAttribute(incoming->leading(), adopted->LexicalName(), adopted->assignment(),
                                      adopted->quote(), adopted->rawValue(), adopted->URI(), adopted->Value());
  if (predecessor < adopted) std::rotate(std::next(predecessor), adopted, std::next(adopted));
}

// sameOwnNames: the same expanded name and attribute names in order.
bool sameOwnNames(const Node& a, const Node& b) {
  if (a.Name() != b.Name() || a.Attributes.size() != b.Attributes.size()) return false;
  for (size_t i = 0; i < a.Attributes.size(); i++) {
    if (a.Attributes[i].Name() != b.Attributes[i].Name()) return false;
  }
  return true;
}

// guardedAsDeclaration: a remote change to this attribute is not taken
// over silently. Wider than xmltree::IsNamespaceDeclaration on purpose: any
// name whose namespace or local part is "xmlns" (p:xmlns too) is guarded,
// since a declaration's change alters the meaning of everything below it.
bool guardedAsDeclaration(const xmltree::Name& name) { return name.URI == "xmlns" || name.Local == "xmlns"; }

// What lies between the children of an element, as far as the merge of its
// child list is concerned.
enum class Layout {
  Children,  // element-only content: the child lists are merged
  Empty,     // no child elements, at most whitespace: that whitespace is text
  Opaque,    // merged as one block of content
};

// layoutOf: relaxed lets comments and processing instructions stand between
// children; they travel with the child that follows them.
Layout layoutOf(const Node& element, bool relaxed) {
  bool children = false;
  for (const xmltree::Part& p : element.Parts) {
    switch (p.Kind) {
      case xmltree::PartKind::Element:
        children = true;
        break;
      case xmltree::PartKind::Text:
        if (!blank(p.Raw())) return Layout::Opaque;
        break;
      case xmltree::PartKind::Comment:
      case xmltree::PartKind::Instruction:
        if (!relaxed) return Layout::Opaque;
        break;
      case xmltree::PartKind::CData:
        return Layout::Opaque;
    }
  }
  return children ? Layout::Children : Layout::Empty;
}

}  // namespace

Pick pick(std::string_view base, std::string_view local, std::string_view remote) {
  if (local == remote || base == remote) return Pick::Local;
  return base == local ? Pick::Remote : Pick::Differ;
}

bool simple(const Node& element) { return layoutOf(element, false) != Layout::Opaque; }

namespace {

const xmltree::Name kSpace{xmltree::kXMLNamespace, "space"};

// preservesSpace: xml:space on any side's element, else the inherited state.
bool preservesSpace(const Node& b, const Node& l, const Node& r, bool inherited) {
  bool said = false, preserve = false;
  for (const Node* n : {&b, &l, &r}) {
    if (std::optional<std::string_view> v = n->Attribute(kSpace)) {
      said = true;
      preserve = preserve || *v == "preserve";
    }
  }
  return said ? preserve : inherited;
}

// closeEmpty makes an element without content self-closing, as the side it
// takes its (empty) content from wrote it.
void closeEmpty(Node& n) {
  std::string tail(n.openTail);
  if (tail.ends_with('>')) tail.pop_back();
  tail += "/>";
  n.openTail = n.owner()->Keep(std::move(tail));
  n.close = {};
  n.selfClosing = true;
}

// The form of an element's tags: what follows its last attribute (">" or
// "/>" and the blanks before it) and its closing tag.
bool sameForm(const Node& a, const Node& b) { return a.openTail == b.openTail && a.close == b.close; }

// takeForm gives l the form of r's tags, where r's form can hold l's
// content and closes l's name as written. False when it cannot.
bool takeForm(Node& l, const Node& r) {
  if (l.LexicalName() != r.LexicalName() || (r.selfClosing && !l.Parts.empty())) return false;
  l.openTail = r.openTail;
  l.close = r.close;
  l.selfClosing = r.selfClosing;
  return true;
}

// declarations lists the namespace declarations of an element and of every
// element below it, in document order, as name and value.
std::vector<std::pair<std::string_view, std::string_view>> declarations(const Node& root) {
  std::vector<std::pair<std::string_view, std::string_view>> out;
  xmltree::WalkPreOrder(root, [&](const Node& n, int32_t, int) {
    for (const xmltree::Attribute& a : n.Attributes) {
      if (guardedAsDeclaration(a.Name())) out.emplace_back(a.LexicalName(), a.Value());
    }
  });
  return out;
}

// takeWhole makes l remote's element as remote wrote it: its name as
// written, its attributes in their order and spelling, its tags and its
// content with the child elements, which move into l. The views stay in
// remote's document, which lives until the result is written.
void takeWhole(Node& l, const Node& r) {
  l.SetName(r.LexicalName(), l.Name());
  l.SetAttributes(r.Attributes);
  l.selfClosing = false;  // the tags are remote's below, not opened by SetParts
  l.SetParts(r.Parts);
  l.openTail = r.openTail;
  l.close = r.close;
  l.selfClosing = r.selfClosing;
}

}  // namespace

bool sameExpandedNames(const Node& a, const Node& b) {
  if (!sameOwnNames(a, b)) return false;
  auto ai = a.Parts.begin(), bi = b.Parts.begin();
  while (true) {
    while (ai != a.Parts.end() && ai->Kind != xmltree::PartKind::Element) ++ai;
    while (bi != b.Parts.end() && bi->Kind != xmltree::PartKind::Element) ++bi;
    if (ai == a.Parts.end() || bi == b.Parts.end()) return ai == a.Parts.end() && bi == b.Parts.end();
    if (!sameExpandedNames(*ai->Element(), *bi->Element())) return false;
    ++ai;
    ++bi;
  }
}

namespace {

// NameMatcher follows a tree while the elements of a document stream past:
// each element read must be the next child element of the open one.
class NameMatcher : public xmltree::ElementVisitor {
 public:
  explicit NameMatcher(const Node& root) : root_(root) {}
  bool same() const { return same_; }

  void Start(const Node& read) override {
    if (!same_) return;
    const Node* expected = nullptr;
    if (open_.empty()) {
      expected = started_ ? nullptr : &root_;
      started_ = true;
    } else {
      expected = nextChild(open_.back());
    }
    if (expected == nullptr || !sameOwnNames(*expected, read)) {
      same_ = false;
      return;
    }
    open_.push_back(Open{expected, 0});
  }
  void End() override {
    if (!same_) return;
    if (nextChild(open_.back()) != nullptr) {
      same_ = false;
      return;
    }
    open_.pop_back();
  }

 private:
  struct Open {
    const Node* node;
    size_t part;  // where the search for the next child element goes on
  };
  static const Node* nextChild(Open& o) {
    while (o.part < o.node->Parts.size()) {
      const xmltree::Part& p = o.node->Parts[o.part++];
      if (p.Kind == xmltree::PartKind::Element) return p.Element();
    }
    return nullptr;
  }

  const Node& root_;
  std::vector<Open> open_;
  bool started_ = false;
  bool same_ = true;
};

}  // namespace

base::Result<bool> sameExpandedNamesAs(const Node& root, std::string_view bytes) {
  NameMatcher matcher(root);
  if (base::Result<void> read = xmltree::Scan(bytes, matcher); !read) return Fail(read.error());
  return matcher.same();
}

std::string_view engine::xml(const Node& element, std::string& scratch) const {
  if (element.owner() != nullptr && !edited_.contains(&element)) {
    return std::string_view(element.owner()->Source).substr(element.Start, element.End - element.Start);
  }
  scratch = element.XML();
  return scratch;
}

void engine::edited(const Node& element) {
  for (const Node* e = &element; e != nullptr && edited_.insert(e).second; e = e->Parent) {
  }
}

void engine::conflict(const Node& element, std::string_view text) {
  conflicts.push_back(Conflict{ids.Path(element), std::string(text), std::string(ids.ID(element)), {}});
}

void engine::node(Node* b, Node* l, Node* r) {
  if (unchangedByRemote(*b, *l, *r)) return;
  if (b->Name() != l->Name() || b->Name() != r->Name()) {
    conflict(*l, reason::kTypeChanged);
    return;
  }
  // Local left the element as in base: remote's is the result, as remote
  // wrote it, unless remote changed a namespace declaration in it, which is
  // never taken over silently.
  if (unchangedByLocal(*b, *l) && declarations(*b) == declarations(*r)) {
    takeWhole(*l, *r);
    edited(*l);
    return;
  }
  // Where local left the tags' form as in base, remote's form is taken,
  // when it fits the merged content.
  const bool localForm = sameForm(*b, *l);
  const bool outer = preserveSpace_;
  preserveSpace_ = preservesSpace(*b, *l, *r, outer);
  if (mergeOwn(b, l, r)) children(b, l, r);
  preserveSpace_ = outer;
  if (localForm && !sameForm(*l, *r) && takeForm(*l, *r)) edited(*l);
}

// unchangedByRemote: remote left the element as in base, or made it what
// local has; either way local stands.
bool engine::unchangedByRemote(const Node& b, const Node& l, const Node& r) const {
  std::string s1, s2;
  const std::string_view remoteXML = xml(r, s1);
  return xml(b, s2) == remoteXML || xml(l, s2) == remoteXML;
}

bool engine::unchangedByLocal(const Node& b, const Node& l) const {
  std::string s1, s2;
  return xml(b, s1) == xml(l, s2);
}

// mergesChildLists: all three hold element-only content and at least one
// has child elements. Whitespace between children is layout; the whitespace
// of an element without children, or where xml:space="preserve" holds, is
// its text.
bool engine::mergesChildLists(const Node& b, const Node& l, const Node& r) const {
  if (preserveSpace_) return false;
  const Layout lb = layoutOf(b, relaxed), ll = layoutOf(l, relaxed), lr = layoutOf(r, relaxed);
  if (lb == Layout::Opaque || ll == Layout::Opaque || lr == Layout::Opaque) return false;
  return lb == Layout::Children || ll == Layout::Children || lr == Layout::Children;
}

// mergeOwn merges the attributes and, unless the child lists are to be
// merged, the content; true when they are.
bool engine::mergeOwn(Node* b, Node* l, Node* r) {
  const bool childLists = mergesChildLists(*b, *l, *r);
  // The content texts, taken before the attributes change the opening tags.
  std::string bs, ls, rs;
  std::string_view bc, lc, rc;
  if (!childLists) {
    auto content = [this](const Node& n, std::string& scratch) -> std::string_view {
      if (n.owner() != nullptr && !edited_.contains(&n)) {
        const size_t from = n.Start + openingSize(n);
        return std::string_view(n.owner()->Source).substr(from, n.End - n.close.size() - from);
      }
      scratch = xmltree::PartsXML(n.Parts);
      return scratch;
    };
    bc = content(*b, bs);
    lc = content(*l, ls);
    rc = content(*r, rs);
  }

  // Attributes: local's order, then remote's additions, then base's.
  {
    const AttributeMap battrs(*b), rattrs(*r);
    std::vector<xmltree::Name> ordered;
    ordered.reserve(l->Attributes.size() + r->Attributes.size());
    for (const xmltree::Attribute& a : l->Attributes) ordered.push_back(a.Name());
    const AttributeMap lattrs(*l);
    for (const xmltree::Attribute& a : r->Attributes) {
      if (lattrs.find(a.Name()) == nullptr) ordered.push_back(a.Name());
    }
    for (const xmltree::Attribute& a : b->Attributes) {
      if (lattrs.find(a.Name()) == nullptr && rattrs.find(a.Name()) == nullptr) ordered.push_back(a.Name());
    }
    // Decided on local's attributes as they were: each name comes once, so
    // no adoption changes what a later name finds. Adopted all at once, as
    // one at a time would search local's attributes for every name.
    std::vector<Node::AttributeChange> adopted;
    std::vector<xmltree::Name> placed;  // new from remote, to stand where remote wrote them
    for (const xmltree::Name& name : ordered) {
      const xmltree::Attribute* ba = battrs.find(name);
      const xmltree::Attribute* ra = rattrs.find(name);
      const xmltree::Attribute* la = lattrs.find(name);
      if (attrEqual(la, ra) || attrEqual(ba, ra)) continue;
      if (!attrEqual(ba, la)) {
        conflict(*l, std::string(reason::kAttributeChanged) + name.String());
        continue;
      }
      if (guardedAsDeclaration(name)) {
        conflict(*l, reason::kNamespaceDeclaration);
        continue;
      }
      adopted.emplace_back(name, ra);
      if (relaxed && la == nullptr && ra != nullptr) placed.push_back(name);
    }
    if (!adopted.empty()) {
      l->AdoptAttributes(adopted);
      // Each placement searches the attribute list; a generated element
      // with thousands of new attributes keeps them last instead, so that
      // the merge stays linear in the number of attributes.
      if (placed.size() <= kPlacedAttributesLimit) {
        for (const xmltree::Name& name : placed) placeAsRemote(*l, *r, name);
      }
      edited(*l);
    }
  }

  if (childLists) return true;
  switch (pick(bc, lc, rc)) {
    case Pick::Local:
      break;
    case Pick::Remote:
      l->SetParts(r->Parts);
      if (r->selfClosing && !l->selfClosing && l->Parts.empty()) closeEmpty(*l);
      edited(*l);
      break;
    case Pick::Differ:
      conflict(*l, reason::kContentChanged);
      break;
  }
  return false;
}

}  // namespace tarnel::merge
