/*
 * Defines Parse and Document::Bytes to fail with a fixed message whatever they are given, and
 * Name::String to spell {URI}Local.
 */
#include "xmltree/parse.h"
namespace tarnel::xmltree {
Result<std::unique_ptr<Document>> Parse(std::string_view) { return Fail("parser not built yet"); }
Result<std::string> Document::Bytes() const { return Fail("writer not built yet"); }
}  // namespace tarnel::xmltree
namespace tarnel::xmltree {
std::string Name::String() const { return "{" + std::string(URI) + "}" + std::string(Local); }
}  // namespace tarnel::xmltree
