// The merge policy: which files git may settle by keeping the local version or
// taking the remote version whole, and which branches supply such files.
//
// The file is a UTF-8 XML document with the root element "merge-policy":
//   <merge-policy version="1">
//     <supplier branch="main"><branch>release</branch></supplier>
//     <eligible-files><file>catalog.xml</file></eligible-files>
//     <keep-local-files><file>local-settings.xml</file></keep-local-files>
//     <eligible-changes>
//       <change><attribute name="version"/><attribute name="build"/></change>
//     </eligible-changes>
//     <prefer-remote-paths><contains>/generated/</contains></prefer-remote-paths>
//   </merge-policy>
// Other elements and attributes are ignored; texts are taken as written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tarnel::gitdriver {

// One attribute name of an eligible change (lexical, with prefix if any).
struct Attribute {
  std::string Name;
};

// A combination of attributes whose change alone makes a file eligible.
struct Change {
  std::vector<Attribute> Attributes;
};

struct Supplier {
  std::string Branch;                 // the "branch" attribute, may be empty
  std::vector<std::string> Branches;  // the "branch" child elements, in order
};

struct Policy {
  std::string RootName;  // the root element's local name as read
  int Version = 0;       // 0 when the attribute is missing
  gitdriver::Supplier Supplier;
  std::vector<std::string> Files;           // eligible-files > file
  std::vector<std::string> KeepLocalFiles;  // keep-local-files > file
  std::vector<Change> Changes;              // eligible-changes > change
  std::vector<std::string> RemotePaths;     // prefer-remote-paths > contains

  // Supplier.Branches in file order, then Supplier.Branch when not empty.
  std::vector<std::string> SupplierBranches() const;

  // Whether the basename of path ("\" counts as "/") equals one of Files,
  // exactly and case-sensitively.
  bool EligibleFile(std::string_view path) const;

  // The first rule the policy breaks, as its message (for example
  // "invalid supplier branch \"a..b\"").
  Result<void> Validate() const;
};

// Load reads, checks and validates a policy file. A read error comes back
// unchanged; a document the lossless parser refuses gives
// "merge policy: <parser message>"; a document of the wrong shape (root
// element, version that is not an integer, encoding other than UTF-8) and a
// failed validation give their own messages.
Result<Policy> Load(const std::string& path);

// BaseName is the last element of path once every "\" is read as "/"
// (trailing separators ignored; "." for an empty path).
std::string BaseName(std::string_view path);

}  // namespace tarnel::gitdriver
