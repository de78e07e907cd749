// Reading a rules file: the bytes must pass the lossless parser first, and
// the records are then read from its tree by local name, ignoring whatever
// the format does not know.
#include "rules/database.h"

#include <charconv>
#include <climits>

#include "base/files.h"
#include "base/quote.h"
#include "base/text.h"
#include "rules/validate.h"
#include "xmltree/encoding.h"
#include "xmltree/parse.h"

namespace tarnel::rules {

namespace {

using xmltree::Node;
using xmltree::PartKind;

// The value of the first attribute with this local name, or none.
std::optional<std::string_view> attr(const Node& e, std::string_view local) {
  // Namespace declarations are skipped because xmlns:name="..." also has the local name "name" and
  // would otherwise be read as the value. Prefixes are not compared, so the first match in
  // document order wins.
  for (const xmltree::Attribute& a : e.Attributes) {
    if (a.Name().Local == local && !xmltree::IsNamespaceDeclaration(a)) return a.Value();
  }
  return std::nullopt;
}

// A missing attribute and an empty one both give an empty string; telling them apart is left to
// callers of attr.
std::string text(const Node& e, std::string_view local) {
  return std::string(attr(e, local).value_or(std::string_view{}));
}

// The usual spellings of a boolean; surrounding spaces are ignored and an
// empty value is false.
Result<bool> boolean(const Node& e, std::string_view local) {
  const std::string_view raw = attr(e, local).value_or(std::string_view{});
  const std::string_view v = base::TrimSpace(raw);
  if (v.empty() || v == "0" || v == "f" || v == "F" || v == "false" || v == "False" || v == "FALSE") {
    return false;
  }
  if (v == "1" || v == "t" || v == "T" || v == "true" || v == "True" || v == "TRUE") return true;
  // The message quotes the raw value, spaces included, so it shows what the file really holds.
  return Fail("rules file: invalid boolean " + base::Quote(raw) + " in attribute " + std::string(local) + " of <" +
              std::string(e.Name().Local) + ">");
}

// Turns the version attribute into a number without judging it: missing or blank gives 0, and -1
// or 7 pass through as well. Validate refuses unsupported numbers later.
Result<int> version(const Node& root) {
  const std::string_view raw = attr(root, "version").value_or(std::string_view{});
  std::string_view v = base::TrimSpace(raw);
  if (v.empty()) return 0;
  // from_chars accepts a minus sign but no plus, so one leading plus is removed first.
  if (v.front() == '+') v.remove_prefix(1);
  int n = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // The whole text must be consumed: for "1.0" parsing stops at the dot, so end falls short and
  // the value is refused. A number too large for int, such as 99999999999, sets ec. The empty test
  // comes before front(), which needs at least one character.
  if (v.empty() || v.front() == '+' || ec != std::errc() || end != v.data() + v.size()) {
    return Fail("rules file: invalid version " + base::Quote(raw));
  }
  return n;
}

// Calls visit for each child element with this local name, in order.
template <class Visit>
Result<void> eachChild(const Node& e, std::string_view local, Visit visit) {
  // Only direct children count, so a rule nested inside an unknown element is never visited. The
  // first failing visit ends the walk and its error is returned.
  for (const xmltree::Part& p : e.Parts) {
    if (p.Kind != PartKind::Element || p.Element()->Name().Local != local) continue;
    if (auto r = visit(*p.Element()); !r) return r;
  }
  return {};
}

Result<Field> readField(const Node& e) {
  Field f;
  f.Name = text(e, "name");
  f.Namespace = text(e, "namespace");
  auto lexical = boolean(e, "lexical");
  if (!lexical) return Fail(lexical.error());
  auto trim = boolean(e, "trim-space");
  if (!trim) return Fail(trim.error());
  f.Lexical = *lexical;
  f.TrimSpace = *trim;
  return f;
}

// Shared by rules and known elements, which hold the same kind of record under different element
// names. Fields are appended in document order.
Result<void> readFields(const Node& e, std::string_view local, std::vector<Field>& out) {
  return eachChild(e, local, [&](const Node& child) -> Result<void> {
    auto f = readField(child);
    if (!f) return Fail(f.error());
    out.push_back(std::move(*f));
    return {};
  });
}

Result<Rule> readRule(const Node& e) {
  Rule r;
  r.Path = text(e, "path");
  r.Selector = text(e, "selector");
  // Each attribute name is paired with a pointer to its flag in r, so the three flags share one
  // reading and error path. The first invalid one abandons the rule.
  for (auto [name, target] : {std::pair{"trim-space", &r.TrimSpace}, std::pair{"no-inherit", &r.NoInherit},
                              std::pair{"allow-delete-add", &r.AllowDeleteAdd}}) {
    auto b = boolean(e, name);
    if (!b) return Fail(b.error());
    *target = *b;
  }
  // Mode and order are taken as written, unknown words included; nothing here checks them.
  r.Mode = text(e, "mode");
  r.Order = text(e, "order");
  r.Origin = text(e, "origin");
  if (auto f = readFields(e, "field", r.Fields); !f) return Fail(f.error());
  return r;
}

Result<KnownElement> readKnownElement(const Node& e) {
  KnownElement k;
  k.Name = text(e, "name");
  k.Namespace = text(e, "namespace");
  if (auto r = readFields(e, "attribute", k.Attributes); !r) return Fail(r.error());
  if (auto r = readFields(e, "element", k.Elements); !r) return Fail(r.error());
  return k;
}

// Rules and known elements are collected in two separate walks, so the two kinds may be mixed in
// the file while each list keeps its own document order.
Result<Profile> readProfile(const Node& e) {
  Profile p;
  p.Root = text(e, "root");
  p.Namespace = text(e, "namespace");
  auto rules = eachChild(e, "rule", [&](const Node& child) -> Result<void> {
    auto r = readRule(child);
    if (!r) return Fail(r.error());
    p.Rules.push_back(std::move(*r));
    return {};
  });
  if (!rules) return Fail(rules.error());
  auto known = eachChild(e, "known-element", [&](const Node& child) -> Result<void> {
    auto k = readKnownElement(child);
    if (!k) return Fail(k.error());
    p.KnownElements.push_back(std::move(*k));
    return {};
  });
  if (!known) return Fail(known.error());
  return p;
}

// Folds only A to Z, independent of locale. "utf-8" equals "UTF-8", while "utf8" already fails on
// length.
bool equalFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

Result<Database> readDatabase(const xmltree::Document& doc) {
  // This tests the encoding the parser settled on, which catches UTF-16 input; the declared name
  // is tested separately below.
  if (doc.Format.Encoding != "UTF-8") {
    return Fail("rules file must be UTF-8, not " + doc.Format.Encoding);
  }
  // The reader takes a declared "utf8" for UTF-8 too; a rules file must
  // spell it "UTF-8" (in any case).
  if (auto declared = xmltree::DeclarationEncoding(doc.Source); declared && !equalFoldASCII(*declared, "UTF-8")) {
    return Fail("rules file must be UTF-8, not " + std::string(*declared));
  }
  const Node& root = *doc.Root;
  // Only the local name is compared, so a prefixed root in any namespace is accepted.
  if (root.Name().Local != "tarnel") {
    return Fail("rules file: root element is " + base::Quote(root.Name().Local) + ", expected \"tarnel\"");
  }
  Database db;
  db.XMLName.Space = std::string(root.Name().URI);
  db.XMLName.Local = std::string(root.Name().Local);
  auto v = version(root);
  if (!v) return Fail(v.error());
  db.Version = *v;
  auto profiles = eachChild(root, "profile", [&](const Node& child) -> Result<void> {
    auto p = readProfile(child);
    if (!p) return Fail(p.error());
    db.Profiles.push_back(std::move(*p));
    return {};
  });
  if (!profiles) return Fail(profiles.error());
  return db;
}

}  // namespace

Result<Database> LoadBytes(std::string_view data) {
  auto doc = xmltree::ParseSettings(data);
  if (!doc) return Fail(doc.error());
  auto db = readDatabase(**doc);
  if (!db) return db;
  // Validation runs last, on the complete database, so a parse or read error is reported in
  // preference to a validation error.
  if (auto valid = Validate(*db); !valid) return Fail(valid.error());
  return db;
}

Result<Database> Load(const std::string& path) {
  auto data = base::ReadFile(path);
  if (!data) {
    // Only a file that does not exist counts as an empty database. Other read errors must surface,
    // or an unreadable rules file would look like one without rules.
    if (base::IsNotExist(data.error())) {
      Database empty;
      // Set explicitly because the default version is 0.
      empty.Version = 1;
      return empty;
    }
    return Fail(Wrap("rules: ", data.error()));
  }
  auto db = LoadBytes(*data);
  // The prefix is added here and not in LoadBytes, whose callers get the bare message.
  if (!db) return Fail(Wrap("rules: ", db.error()));
  return db;
}

}  // namespace tarnel::rules
