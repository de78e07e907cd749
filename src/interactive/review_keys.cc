#include "interactive/review_keys.h"

#include <algorithm>

#include "base/digest.h"
#include "base/text.h"

namespace tarnel::interactive {

namespace {

using xmltree::Node;
using xmltree::Part;
using xmltree::PartKind;

constexpr char kSep = '\0';
constexpr char kSection = '\1';
constexpr char kChild = '\2';
constexpr char kMarkup = '\3';

std::string bracedName(const Node& e) { return e.Name().String(); }

// Attribute entries "{uri}local=value", sorted as byte strings and joined
// by the zero byte.
std::string attributeEntries(const Node& e, bool withDeclarations) {
  std::vector<std::string> entries;
  for (const xmltree::Attribute& a : e.Attributes) {
    if (!withDeclarations && xmltree::IsNamespaceDeclaration(a)) continue;
    std::string entry = a.Name().String();
    entry += '=';
    entry += a.Value();
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end());
  std::string out;
  for (size_t i = 0; i < entries.size(); i++) {
    if (i > 0) out += kSep;
    out += entries[i];
  }
  return out;
}

// The element's own character data; empty when it is only white space.
std::string ownText(const Node& e) {
  std::string text = e.DirectText();
  if (base::TrimSpace(text).empty()) text.clear();
  return text;
}

bool isMarkup(const Part& p) { return p.Kind == PartKind::Comment || p.Kind == PartKind::Instruction; }

// Name, attributes and own text: what the signature holds before the parts.
std::string signatureHead(const Node& e) {
  std::string out = bracedName(e);
  out += kSep;
  out += attributeEntries(e, false);
  out += kSection;
  out += ownText(e);
  return out;
}

void appendSignature(std::string& out, const Node& e) {
  out += signatureHead(e);
  for (const Part& p : e.Parts) {
    if (p.Kind == PartKind::Element) {
      out += kChild;
      appendSignature(out, *p.Element());
    } else if (isMarkup(p)) {
      out += kMarkup;
      out += p.Raw();
    }
  }
}

}  // namespace

std::string nodeSurface(const Node* element) {
  if (element == nullptr) return "absent";
  const Node& e = *element;
  std::string out = bracedName(e);
  out += kSep;
  out += attributeEntries(e, true);
  out += kSection;
  out += ownText(e);
  for (const Part& p : e.Parts) {
    if (p.Kind == PartKind::Element || p.Kind == PartKind::Text || p.Kind == PartKind::CData) continue;
    out += kSep;
    out += p.Raw();
  }
  out += kSection;
  bool first = true;
  for (const Part& p : e.Parts) {
    if (p.Kind != PartKind::Element) continue;
    if (!first) out += kSep;
    first = false;
    out += p.Element()->Opening();
  }
  return out;
}

std::string reviewSignature(const Node* element) {
  if (element == nullptr) return "absent";
  std::string out;
  appendSignature(out, *element);
  return out;
}

namespace {

SignatureDigest shortened(const std::array<unsigned char, 32>& full) {
  SignatureDigest out;
  std::copy_n(full.begin(), out.size(), out.begin());
  return out;
}

}  // namespace

const SignatureDigest& absentDigest() {
  static const SignatureDigest digest = [] {
    base::Sha256Digest sha;
    return shortened(sha.Of({"absent"}));
  }();
  return digest;
}

// Each element's digest covers its head and, in part order, the digests of
// its children and the raw markup, each behind its separator: the
// signature with every child's text replaced by its digest. The walk is a
// loop in post-order, so children are digested before their parent.
std::vector<SignatureDigest> signatureDigests(const Node& root) {
  std::vector<SignatureDigest> out(root.owner() != nullptr ? root.owner()->NodesMade() : 0);
  auto slot = [&](const Node& e) -> SignatureDigest& {
    if (e.Number >= out.size()) out.resize(e.Number + 1);
    return out[e.Number];
  };
  base::Sha256Digest sha;
  struct Frame {
    const Node* node;
    bool expanded;
  };
  std::vector<Frame> stack{{&root, false}};
  std::string text;
  while (!stack.empty()) {
    Frame& top = stack.back();
    const Node& e = *top.node;
    if (!top.expanded) {
      top.expanded = true;
      for (auto p = e.Parts.rbegin(); p != e.Parts.rend(); ++p) {
        if (p->Kind == PartKind::Element) stack.push_back({p->Element(), false});
      }
      continue;
    }
    stack.pop_back();
    text = signatureHead(e);
    for (const Part& p : e.Parts) {
      if (p.Kind == PartKind::Element) {
        text += kChild;
        const SignatureDigest& child = slot(*p.Element());
        text.append(reinterpret_cast<const char*>(child.data()), child.size());
      } else if (isMarkup(p)) {
        text += kMarkup;
        text += p.Raw();
      }
    }
    slot(e) = shortened(sha.Of({text}));
  }
  return out;
}

}  // namespace tarnel::interactive
