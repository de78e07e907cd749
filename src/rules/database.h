// The rules database: how repeated sibling elements of one kind of document
// are told apart, and whether an element's child order matters. One profile
// per document root; rules in file order (the order breaks ties).
//
// Plain value types with no references into documents, and reading them from
// a file. Checking is in validate.h, the written form in write.h, the JSON
// form in json.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tarnel::rules {

// One key field of a rule, or one known attribute / child element.
struct Field {
  std::string Name;        // local name; mode "element": may be a relative path
  std::string Namespace;   // empty: no namespace; must be empty with Lexical
  bool Lexical = false;    // match the name as written, prefix included (v2)
  bool TrimSpace = false;  // strip space, tab, CR, LF from both ends (v2)
};

struct KnownElement {
  std::string Name;
  std::string Namespace;
  std::vector<Field> Attributes;
  std::vector<Field> Elements;
};

struct Rule {
  std::string Path;        // element path; empty for a selector rule
  std::string Selector;    // "*" is the profile default; empty for a path rule (v2)
  bool TrimSpace = false;  // mode "text" (v2)
  bool NoInherit = false;  // selector rule not handed down (v2)
  bool AllowDeleteAdd = false;
  std::string Mode;             // "name", "text", "attribute", "element", "auto"
  std::string Order;            // "significant", "insignificant", "default"
  std::string ConfiguredOrder;  // never stored; "default" on resolved copies
  std::string Origin;           // "manual", "automatic", "imported", free text
  std::vector<Field> Fields;
};

struct Profile {
  std::string Root;       // local name of the document root
  std::string Namespace;  // root's namespace URI; "*" any (v2)
  std::vector<Rule> Rules;
  std::vector<KnownElement> KnownElements;  // v2
};

struct XMLName {
  std::string Space;
  std::string Local;
};

struct Database {
  rules::XMLName XMLName;  // as read; carries no meaning
  int Version = 0;
  std::vector<Profile> Profiles;
};

// Load reads, parses (lossless parser first), reads records and validates.
// Its errors say that they come from a rules file, as those of the inputs
// name their side: "rules: XML at byte 85: unclosed token", "rules:
// unsupported rules version 3". A missing file is an empty version-1
// database.
Result<Database> Load(const std::string& path);
// LoadBytes does the same for file content already in memory, with the
// messages as they are ("unsupported rules version 3").
Result<Database> LoadBytes(std::string_view data);

}  // namespace tarnel::rules
