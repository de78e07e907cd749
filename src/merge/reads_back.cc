// Why a tree of parsed pieces reads back: the parser left every piece of
// text whole (a text run, a comment, a section, an instruction), and such a
// piece means the same wherever it stands in element content, since no
// document here has a DTD (the parser refuses one) and so no reference
// depends on its place. Three things do depend on the place, and are
// followed here: the namespace declarations in scope, which give each
// prefix its meaning; the neighbours of a text run, with which it could
// spell "]]>"; and, at document level, what may stand there and which
// encoding the declaration makes a reader use. The tags' pieces come from
// parsing or from the tree's edits, which make well-formed ones; their
// form is checked where an edit could have paired a tag with another
// element's.
#include "merge/reads_back.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tarnel::merge {

namespace {

using xmltree::Attribute;
using xmltree::Document;
using xmltree::Node;
using xmltree::Part;
using xmltree::PartKind;

// The declarations followed before a check gives up and the text is read
// back: a lookup searches them all.
constexpr size_t kMaxBindings = 64;

bool isXMLSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool blank(std::string_view s) {
  for (char c : s) {
    if (!isXMLSpace(c)) return false;
  }
  return true;
}

// within: piece is a view into source (addresses compared as numbers: the
// views may belong to different objects).
bool within(std::string_view piece, std::string_view source) {
  const auto from = reinterpret_cast<uintptr_t>(source.data());
  const auto at = reinterpret_cast<uintptr_t>(piece.data());
  return !source.empty() && at >= from && at + piece.size() <= from + source.size();
}

bool isDeclaration(const Part& p) {
  return p.Kind == PartKind::Instruction && p.Raw().size() > 5 && p.Raw().starts_with("<?xml") &&
         isXMLSpace(p.Raw()[5]);
}

// The closing tag for an element written with this name: "</", the name,
// blanks, ">".
bool closes(std::string_view close, std::string_view lexical) {
  if (!close.starts_with("</") || close.size() < lexical.size() + 3 || !close.ends_with('>')) return false;
  close.remove_prefix(2);
  if (!close.starts_with(lexical)) return false;
  close.remove_prefix(lexical.size());
  close.remove_suffix(1);
  return blank(close);
}

class Proof {
 public:
  Proof(const Document& result, std::span<const Document* const> others) : result_(result), others_(others) {
    bindings_.emplace_back("xml", xmltree::kXMLNamespace);
  }

  bool document() {
    const std::vector<Part>& parts = result_.Parts;
    size_t roots = 0;
    for (size_t i = 0; i < parts.size(); i++) {
      const Part& p = parts[i];
      switch (p.Kind) {
        case PartKind::Element:
          if (p.Element() == nullptr || p.Element() != result_.Root) return false;
          roots++;
          break;
        case PartKind::Text:
          if (!blank(p.Raw()) || !parsed(p.Raw())) return false;
          break;
        case PartKind::Comment:
          if (!parsed(p.Raw())) return false;
          break;
        case PartKind::Instruction:
          if (!parsed(p.Raw()) || (isDeclaration(p) && (i != 0 || !readAlike(p)))) return false;
          break;
        case PartKind::CData:
          return false;
      }
    }
    if (roots != 1) return false;
    if (parts.empty() || !isDeclaration(parts.front())) {
      // Without a declaration a reader takes UTF-8 (or what a mark says).
      if (result_.Format.codec != xmltree::Codec::None) return false;
    }
    return element(*result_.Root, 1);
  }

 private:
  // source: the document whose text holds raw; null when none does.
  const Document* source(std::string_view raw) const {
    if (within(raw, result_.Source)) return &result_;
    for (const Document* d : others_) {
      if (within(raw, d->Source)) return d;
    }
    return nullptr;
  }
  bool parsed(std::string_view raw) const { return source(raw) != nullptr; }
  bool known(const Document* owner) const {
    return owner == &result_ || std::find(others_.begin(), others_.end(), owner) != others_.end();
  }

  // readAlike: the declaration makes a reader of the result decode it as
  // result's Format says. Local's own did; another input's does when that
  // input was read with the same encoding and mark.
  bool readAlike(const Part& declaration) const {
    const Document* from = source(declaration.Raw());
    return from != nullptr && from->Format.codec == result_.Format.codec && from->Format.BOM == result_.Format.BOM;
  }

  // lookup: the namespace a prefix stands for here; empty when unbound ("" for
  // the default namespace when none is declared).
  std::string_view lookup(std::string_view prefix) const {
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
      if (it->first == prefix) return it->second;
    }
    return {};
  }

  // resolves: the name a reader gives lexical here, for an element or an
  // attribute, equals name; false for a prefix it would refuse.
  bool resolves(std::string_view lexical, const xmltree::Name& name, bool isAttribute) const {
    const size_t colon = lexical.find(':');
    if (colon == std::string_view::npos) {
      return name.Local == lexical && name.URI == (isAttribute ? std::string_view() : lookup(""));
    }
    const std::string_view prefix = lexical.substr(0, colon);
    if (name.Local != lexical.substr(colon + 1)) return false;
    if (prefix == "xmlns") return isAttribute && name.URI == "xmlns";
    const std::string_view uri = lookup(prefix);
    return !uri.empty() && name.URI == uri;
  }

  bool declare(const Node& n) {
    for (const Attribute& a : n.Attributes) {
      if (a.LexicalName() == "xmlns") {
        bindings_.emplace_back("", a.Value());
      } else if (a.LexicalName().starts_with("xmlns:")) {
        bindings_.emplace_back(a.LexicalName().substr(6), a.Value());
      }
    }
    return bindings_.size() <= kMaxBindings;
  }

  bool ownNames(const Node& n) const {
    if (!resolves(n.LexicalName(), n.Name(), false)) return false;
    for (const Attribute& a : n.Attributes) {
      if (a.leading().empty() || !resolves(a.LexicalName(), a.Name(), true)) return false;
    }
    return distinctAttributes(n);
  }

  static bool distinctAttributes(const Node& n) {
    const auto& as = n.Attributes;
    if (as.size() > 16) {
      std::unordered_set<xmltree::Name, xmltree::NameHash> seen;
      for (const Attribute& a : as) {
        if (!seen.insert(a.Name()).second) return false;
      }
      return true;
    }
    for (size_t i = 0; i < as.size(); i++) {
      for (size_t k = 0; k < i; k++) {
        if (as[k].Name() == as[i].Name()) return false;
      }
    }
    return true;
  }

  // form: the opening tag ends as the element's content and closing tag
  // need, and the closing tag closes this element's name.
  static bool form(const Node& n) {
    if (n.close.empty()) return n.Parts.empty() && n.openTail.ends_with("/>");
    return n.openTail.ends_with('>') && !n.openTail.ends_with("/>") && closes(n.close, n.LexicalName());
  }

  bool element(const Node& n, int depth) {
    if (depth > xmltree::kMaxDepth || !known(n.owner()) || !form(n)) return false;
    const size_t mark = bindings_.size();
    if (!declare(n) || !ownNames(n) || !content(n, depth)) return false;
    bindings_.resize(mark);
    return true;
  }

  // content: the parts are whole parsed pieces, and text runs that meet do
  // not spell "]]>" across their border.
  bool content(const Node& n, int depth) {
    std::string tail;  // the last two characters of the text run so far
    for (const Part& p : n.Parts) {
      if (p.Kind == PartKind::Element) {
        if (p.Element() == nullptr || !element(*p.Element(), depth + 1)) return false;
        tail.clear();
        continue;
      }
      if (!parsed(p.Raw())) return false;
      if (p.Kind != PartKind::Text) {
        tail.clear();
        continue;
      }
      std::string border = tail;
      border.append(p.Raw().substr(0, 2));
      if (border.find("]]>") != std::string::npos) return false;
      tail.append(p.Raw().substr(p.Raw().size() > 2 ? p.Raw().size() - 2 : 0));
      if (tail.size() > 2) tail.erase(0, tail.size() - 2);
    }
    return true;
  }

  const Document& result_;
  std::span<const Document* const> others_;
  std::vector<std::pair<std::string_view, std::string_view>> bindings_;
};

}  // namespace

bool ReadsBack(const Document& result, std::initializer_list<const Document*> others) {
  if (result.Root == nullptr) return false;
  return Proof(result, std::span(others.begin(), others.size())).document();
}

}  // namespace tarnel::merge
