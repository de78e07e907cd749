// A conflict: one place where the sides changed the same thing
// differently, with the exact reason texts the merge reports. Conflicts are
// data, not errors; they travel to the user as JSON.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace tarnel::merge {

struct Conflict {
  std::string Path;                     // element path of the element; "/" for differing roots
  std::string Reason;                   // the message
  std::string TargetID;                 // node ID of the element; "root" document-wide; empty for a missing rule
  std::vector<std::string> RelatedIDs;  // moves only: pairs of (old place, new place) IDs
};

// {"Path":..,"Reason":..,"TargetID":..} plus "RelatedIDs" when not empty.
base::Json ToJSON(const Conflict& c);

// The exact conflict reasons.
namespace reason {
inline constexpr std::string_view kRootsDiffer = "root elements differ";
inline constexpr std::string_view kTypeChanged = "element type changed";
inline constexpr std::string_view kAttributeChanged = "attribute changed differently: ";
inline constexpr std::string_view kNamespaceDeclaration = "namespace declaration changed; manual resolution required";
inline constexpr std::string_view kContentChanged = "text, CDATA or mixed content changed differently";
inline constexpr std::string_view kProlog = "different XML prolog/epilog; manual resolution required";
inline constexpr std::string_view kNamespaceContext =
    "namespace context changed in transferred XML; manual resolution required";
inline constexpr std::string_view kIdentityChange = "possible identity change; explicit correspondence required: ";
inline constexpr std::string_view kLocalDeletion = "local deletion conflicts with remote edit";
inline constexpr std::string_view kRemoteDeletion = "remote deletion conflicts with local edit";
inline constexpr std::string_view kSharedIdentity = "different additions share an identity";
inline constexpr std::string_view kChildOrder = "incompatible child order";
inline constexpr std::string_view kSharedPosition = "incompatible position of a shared addition";
inline constexpr std::string_view kRepeatedNeedRule = "repeated elements require an identification rule";
inline constexpr std::string_view kDuplicateKey = "duplicate identification key";
// A document that does not parse, merged by lines, with lines both sides
// changed differently; followed by the parse error.
inline constexpr std::string_view kUnparsedLines = "lines changed differently in a document that does not parse: ";
// The reason of every conflict about elements that changed their parent
// begins with this text, followed by the moved elements' identities.
inline constexpr std::string_view kMovePrefix = "Перемещение между родителями: ";
// The move reason is recognised by its first 55 bytes (without the space).
inline constexpr std::string_view kMoveMark = kMovePrefix.substr(0, 55);
}  // namespace reason

// IsMoveReason: the conflict is about elements that changed their parent.
bool IsMoveReason(const Conflict& c);

}  // namespace tarnel::merge
