/*
 * Eligibility is decided by replay: both texts are parsed, the two trees are walked in step, and
 * an allowed attribute value that differs is copied from remote into the parsed local tree. The
 * recursion shares one Comparison and stops at the first difference it cannot accept. The
 * collected names must then equal one combination, and the edited tree, written out, must equal
 * the remote bytes. The byte check has to follow the walk, since it needs the edited tree.
 */
#include "gitdriver/only_changes.h"

#include <map>
#include <set>
#include <span>

#include "xmltree/parse.h"

namespace tarnel::gitdriver {

namespace {

using xmltree::Part;

// State of one comparison. allowed is the union of the names in the combinations, so passing the
// walk is not enough: version changed alone is allowed there, yet matchingChange refuses it when
// the combination is version + build.
struct Comparison {
  std::set<std::string, std::less<>> allowed;
  std::map<std::string, int, std::less<>> changed;  // lexical name -> count
};

bool sameParts(std::span<const Part> local, std::span<const Part> remote, Comparison& cmp);

// Compares two elements; a changed allowed attribute takes the remote value
// in the local tree, so that the edited local tree can be written and
// compared with the remote bytes.
bool sameElement(xmltree::Node& local, const xmltree::Node& remote, Comparison& cmp) {
  if (local.Name() != remote.Name() || local.LexicalName() != remote.LexicalName()) return false;
  if (local.Attributes.size() != remote.Attributes.size()) return false;
  for (size_t i = 0; i < local.Attributes.size(); ++i) {
    const xmltree::Attribute& mine = local.Attributes[i];
    const xmltree::Attribute& theirs = remote.Attributes[i];
    if (mine.Name() != theirs.Name() || mine.LexicalName() != theirs.LexicalName()) return false;
    if (mine.Value() == theirs.Value()) continue;
    const auto allowed = cmp.allowed.find(mine.LexicalName());
    if (allowed == cmp.allowed.end()) return false;
    // The count spans the document, so the same name changed on a second element reaches 2 and
    // ends the comparison.
    if (++cmp.changed[*allowed] > 1) return false;
    // Taken before the call because mine refers into the attribute list being edited.
    const xmltree::Name name = mine.Name();
    local.ReplaceAttribute(name, &theirs);
  }
  return sameParts(local.Parts, remote.Parts, cmp);
}

bool sameParts(std::span<const Part> local, std::span<const Part> remote, Comparison& cmp) {
  if (local.size() != remote.size()) return false;
  for (size_t i = 0; i < local.size(); ++i) {
    const Part& mine = local[i];
    const Part& theirs = remote[i];
    if (mine.Kind != theirs.Kind || mine.Raw() != theirs.Raw()) return false;
    const bool elementMine = mine.Kind == xmltree::PartKind::Element;
    if (elementMine != (theirs.Kind == xmltree::PartKind::Element)) return false;
    if (elementMine && !sameElement(*mine.Element(), *theirs.Element(), cmp)) return false;
  }
  return true;
}

// The first combination made of exactly the changed names.
const Change* matchingChange(const std::vector<Change>& changes, const Comparison& cmp) {
  for (const Change& change : changes) {
    if (change.Attributes.size() != cmp.changed.size()) continue;
    std::set<std::string, std::less<>> names;
    for (const Attribute& a : change.Attributes) names.insert(a.Name);
    // A repeated name can pass the size check above: {version, version} has size 2, like a changed
    // version and build, but its set has size 1.
    if (names.size() != cmp.changed.size()) continue;
    bool all = true;
    for (const auto& [name, count] : cmp.changed) all = all && count == 1 && names.contains(name);
    if (all) return &change;
  }
  return nullptr;
}

}  // namespace

bool onlyChanges(std::string_view local, std::string_view remote, const std::vector<Change>& changes,
                 std::string* matched) {
  if (changes.empty()) return false;
  Comparison cmp;
  for (const Change& change : changes) {
    for (const Attribute& a : change.Attributes) cmp.allowed.insert(a.Name);
  }
  auto mine = xmltree::Parse(local);
  auto theirs = xmltree::Parse(remote);
  if (!mine || !theirs) return false;
  xmltree::Document& localDoc = **mine;
  const xmltree::Document& remoteDoc = **theirs;
  if (localDoc.Format.Encoding != remoteDoc.Format.Encoding || localDoc.Format.BOM != remoteDoc.Format.BOM) {
    return false;
  }
  // Identical documents leave changed empty and are answered false here.
  if (!sameParts(localDoc.Parts, remoteDoc.Parts, cmp) || cmp.changed.empty()) return false;
  const Change* change = matchingChange(changes, cmp);
  if (change == nullptr) return false;
  auto bytes = localDoc.Bytes();
  // Catches what equal parsed values hide, such as a character reference where the writer uses a
  // named entity.
  if (!bytes || *bytes != remote) return false;
  std::string names;
  for (const Attribute& a : change->Attributes) {
    if (!names.empty()) names += " + ";
    names += a.Name;
  }
  if (matched != nullptr) *matched = names;
  return true;
}

}  // namespace tarnel::gitdriver
