// The lines read the three inputs again: the merge has edited its own
// trees by the time it reports. Elements are found by the conflicts' node
// IDs under the rules the analysis settles on, and keys come from the
// rule each group is identified by.
#include "merge/conflict_report.h"

#include <array>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "base/json.h"
#include "base/parallel.h"
#include "merge/element_index.h"
#include "merge/identity_scope.h"
#include "prepare/analyze.h"
#include "rules/key.h"
#include "xmltree/parse.h"
#include "xmltree/walk.h"

namespace tarnel::merge {

namespace {

using xmltree::Node;

// Values longer than this are left out of a line.
constexpr size_t kShortValue = 60;

constexpr std::array<const char*, 3> kSideNames{"base", "local", "remote"};
constexpr size_t kBase = 0, kLocal = 1, kRemote = 2;

// The three inputs read again, with the groups of the analysis by path.
struct Inputs {
  std::optional<prepare::Report> report;
  std::array<std::optional<ElementIndex>, 3> sides;
  std::unordered_map<std::string, const prepare::Group*> groups;
  // Prefix (with its colon; empty for the default namespace) by namespace
  // URI, as local first declares it.
  std::unordered_map<std::string, std::string> prefixes;
};

std::unordered_map<std::string, std::string> prefixesOf(const Node& root) {
  std::unordered_map<std::string, std::string> out{{std::string(xmltree::kXMLNamespace), "xml:"}, {"", ""}};
  xmltree::WalkPreOrder(root, [&](const Node& e, int32_t, int) {
    for (const xmltree::Attribute& a : e.Attributes) {
      if (!xmltree::IsNamespaceDeclaration(a)) continue;
      out.emplace(std::string(a.Value()), a.Name().URI == "xmlns" ? std::string(a.Name().Local) + ":" : "");
    }
  });
  return out;
}

// readInputs reads the inputs again, finding by ID the elements wanted.
// The three versions are parsed, and then indexed, side by side, as a
// merge parses them.
std::unique_ptr<Inputs> readInputs(const std::array<std::string_view, 3>& texts, const rules::Database& db,
                                   const Options& options, const std::unordered_set<std::string>& wanted) {
  auto in = std::make_unique<Inputs>();
  const size_t bytes = texts[kBase].size() + texts[kLocal].size() + texts[kRemote].size();
  std::array<base::Result<std::unique_ptr<xmltree::Document>>, 3> parsed;
  auto parse = [&](size_t side) { return [&, side] { parsed[side] = xmltree::ParseBorrowed(texts[side]); }; };
  base::SideBySide(bytes, {parse(kBase), parse(kLocal), parse(kRemote)});
  std::array<std::unique_ptr<xmltree::Document>, 3> docs;
  for (size_t side = 0; side < 3; ++side) {
    if (!parsed[side]) return nullptr;
    docs[side] = std::move(*parsed[side]);
  }
  auto report = prepare::Analyze({docs[0].get(), docs[1].get(), docs[2].get()}, db, InferenceOf(options));
  if (!report) return nullptr;
  in->report = std::move(*report);
  for (const prepare::Group& g : in->report->Groups) in->groups.emplace(g.Path, &g);
  in->prefixes = prefixesOf(*docs[kLocal]->Root);
  // Without ready rules no conflict names an element by ID; paths and
  // lines need no rules.
  auto scope = std::make_shared<const IdentityScope>(
      in->report->Ready ? IdentityScopeOf(*in->report, *docs[kLocal]->Root) : IdentityScope{});
  auto index = [&](size_t side) {
    return [&, side] { in->sides[side] = IndexElements(std::move(docs[side]), scope, &wanted); };
  };
  base::SideBySide(bytes, {index(kBase), index(kLocal), index(kRemote)});
  return in;
}

// readableNames: text with each braced name written as the document would
// write it: with its prefix, or bare in the default namespace; a namespace
// without a prefix keeps the braced form.
std::string readableNames(std::string_view text, const Inputs& in) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const size_t open = text.find('{', at);
    const size_t close = open == std::string_view::npos ? open : text.find('}', open);
    if (close == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, open - at));
    auto prefix = in.prefixes.find(std::string(text.substr(open + 1, close - open - 1)));
    out.append(prefix != in.prefixes.end() ? prefix->second : text.substr(open, close - open + 1));
    at = close + 1;
  }
  return out;
}

std::string inQuotes(std::string_view value) {
  const char q = value.find('\'') == std::string_view::npos ? '\'' : '"';
  return q + std::string(value) + q;
}

// predicateOf: the key of a keyed element as a predicate, [@id='7'],
// [artifactId='jol-core'], [.='text']; empty for an element identified by
// its name alone.
std::string predicateOf(const Node& e, const ElementIndex& side, const Inputs& in) {
  auto group = in.groups.find(side.ids->Path(e));
  if (group == in.groups.end() || group->second->Status != prepare::kReady || !group->second->Rule) return "";
  const rules::Rule& rule = *group->second->Rule;
  if (rule.Mode != "attribute" && rule.Mode != "element" && rule.Mode != "text") return "";
  auto key = rules::Key(rule, e);
  if (!key) return "";
  const base::Json values = base::Json::parse(*key, nullptr, false);
  const size_t fields = rule.Mode == "text" ? 1 : rule.Fields.size();
  if (!values.is_array() || values.size() != fields + 1) return "";
  std::string out;
  for (size_t i = 0; i < fields; ++i) {
    if (!values[i + 1].is_string()) return "";
    std::string name = ".";
    if (rule.Mode != "text") {
      const rules::Field& f = rule.Fields[i];
      auto prefix = in.prefixes.find(f.Namespace);
      const std::string qualifier = f.Namespace.empty() || prefix == in.prefixes.end() ? "" : prefix->second;
      name = (rule.Mode == "attribute" ? "@" : "") + qualifier + f.Name;
    }
    out += (i == 0 ? "[" : " and ") + name + "=" + inQuotes(values[i + 1].get<std::string>());
  }
  return out + "]";
}

// pathOf: the element path as the document writes its names, with keys.
std::string pathOf(const Node& e, const ElementIndex& side, const Inputs& in) {
  std::string out;
  for (const Node* at = &e; at != nullptr; at = at->Parent) {
    const std::string name = at->LexicalName().empty() ? at->Name().String() : std::string(at->LexicalName());
    out = "/" + name + predicateOf(*at, side, in) + out;
  }
  return out;
}

std::string collapsed(std::string_view text) {
  std::string out;
  for (char c : text) {
    const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    if (!space) {
      out += c;
    } else if (!out.empty() && out.back() != ' ') {
      out += ' ';
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// valueOf: what the conflict is about in one element, as the line shows it:
// the attribute named by the reason, or the text of an element without
// children; none where the reason is about something else.
std::optional<std::string> valueOf(const Node& e, const Conflict& c) {
  std::string_view reason = c.Reason;
  if (reason.starts_with(reason::kAttributeChanged)) {
    reason.remove_prefix(reason::kAttributeChanged.size());
    const size_t close = reason.find('}');
    if (!reason.starts_with('{') || close == std::string_view::npos) return std::nullopt;
    const std::optional<std::string_view> value =
        e.Attribute(xmltree::Name{reason.substr(1, close - 1), reason.substr(close + 1)});
    return value ? inQuotes(*value) : "none";
  }
  if (reason == reason::kContentChanged || reason == reason::kLocalDeletion || reason == reason::kRemoteDeletion ||
      reason == reason::kSharedIdentity) {
    if (e.HasChildElements()) return std::nullopt;
    return inQuotes(collapsed(e.DirectText()));
  }
  return std::nullopt;
}

// placeOf: "(local line 12: 'red', remote line 14: 'blue')" for the
// element with the conflict's ID in local and in remote; values only when
// every one shown is short.
std::string placeOf(const Conflict& c, const Inputs& in) {
  std::array<const Node*, 3> found{};
  std::array<std::optional<std::string>, 3> values;
  bool shortValues = true;
  for (size_t side : {kLocal, kRemote}) {
    found[side] = c.TargetID == "root" ? in.sides[side]->doc->Root : in.sides[side]->find(c.TargetID);
    if (found[side] != nullptr) values[side] = valueOf(*found[side], c);
    shortValues = shortValues && (!values[side] || values[side]->size() <= kShortValue + 2);
  }
  std::string out;
  for (size_t side : {kLocal, kRemote}) {
    out += out.empty() ? " (" : ", ";
    if (found[side] == nullptr) {
      out += std::string("not in ") + kSideNames[side];
      continue;
    }
    out += std::string(kSideNames[side]) + " line " + std::to_string(in.sides[side]->lineOf(*found[side]));
    if (shortValues && values[side]) out += ": " + *values[side];
  }
  return out + ")";
}

// elementLine: the line of a conflict on an element.
std::string elementLine(const Conflict& c, const Inputs& in) {
  const Node* e = nullptr;
  const ElementIndex* owner = nullptr;
  for (size_t side : {kLocal, kRemote, kBase}) {
    const ElementIndex& v = *in.sides[side];
    if (e == nullptr && (e = c.TargetID == "root" ? v.doc->Root : v.find(c.TargetID)) != nullptr) owner = &v;
  }
  if (e == nullptr) return "Conflict at " + readableNames(c.Path, in) + ": " + readableNames(c.Reason, in);
  return "Conflict at " + pathOf(*e, *owner, in) + placeOf(c, in) + ": " + readableNames(c.Reason, in);
}

// ruleLine: the line of a group the rules cannot identify: the first
// element of the group whose key cannot be computed (or, without a rule,
// the group's first element), with its side and line. The reason's own
// copy of the braced path is left out.
std::string ruleLine(const Conflict& c, const Inputs& in) {
  std::string_view reason = c.Reason;
  if (reason.starts_with(c.Path + ": ")) reason.remove_prefix(c.Path.size() + 2);
  auto group = in.groups.find(c.Path);
  const rules::Rule* rule = group != in.groups.end() && group->second->Rule ? &*group->second->Rule : nullptr;
  for (size_t side : {kLocal, kRemote, kBase}) {
    const ElementIndex& v = *in.sides[side];
    const Node* lacking = nullptr;
    xmltree::WalkPreOrder(*v.doc->Root, [&](const Node& e, int32_t, int) {
      if (lacking == nullptr && v.ids->Path(e) == c.Path && (rule == nullptr || !rules::Key(*rule, e))) lacking = &e;
    });
    if (lacking == nullptr) continue;
    return "Conflict at " + pathOf(*lacking, v, in) + " (" + kSideNames[side] + " line " +
           std::to_string(v.lineOf(*lacking)) + (rule != nullptr ? ", without the key" : "") +
           "): " + readableNames(reason, in);
  }
  return "Conflict at " + readableNames(c.Path, in) + ": " + readableNames(reason, in);
}

}  // namespace

std::vector<std::string> ReadableConflictLines(std::string_view base, std::string_view local, std::string_view remote,
                                               const rules::Database& db, const Options& options,
                                               const std::vector<Conflict>& conflicts) {
  std::unordered_set<std::string> wanted;
  for (const Conflict& c : conflicts) wanted.insert(c.TargetID);
  const std::unique_ptr<Inputs> in = readInputs({base, local, remote}, db, options, wanted);
  std::vector<std::string> out;
  for (const Conflict& c : conflicts) {
    if (in == nullptr || c.Path == "/") {
      out.push_back("Conflict at " + c.Path + ": " + c.Reason);
    } else if (c.TargetID.empty()) {
      out.push_back(ruleLine(c, *in));
    } else {
      out.push_back(elementLine(c, *in));
    }
  }
  return out;
}

}  // namespace tarnel::merge
