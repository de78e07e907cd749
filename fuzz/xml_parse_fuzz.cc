// Fuzz target for the lossless parser. Properties:
//  - Parse either fails with an error or yields a document whose text is the
//    decoded source and whose bytes are the input, exactly;
//  - rewriting every attribute of the root with its own value (escaped for
//    its quote) gives a document that parses back to the same values, or,
//    for a character its code page lacks, the error that says so;
//  - adopting then the attributes of the root as another parse of the input
//    spells them gives the input back, byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "xmltree/parse.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarnel::xmltree;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto doc = Parse(input);
  if (!doc.has_value()) {
    Require(!doc.error().message.empty());
    return 0;
  }
  Document& d = **doc;
  Require(d.Root != nullptr);
  Require(d.Text() == d.Source);
  auto bytes = d.Bytes();
  Require(bytes.has_value() && *bytes == input);

  Node& root = *d.Root;
  std::vector<std::string> values;
  for (const Attribute& a : root.Attributes) values.emplace_back(a.Value());
  for (size_t i = 0; i < root.Attributes.size(); ++i) {
    const Attribute incoming = root.Attributes[i];
    root.ReplaceAttribute(incoming.Name(), &incoming);
  }
  auto edited = d.Bytes();
  if (!edited.has_value()) {
    // A value may hold, by a character reference, a character that the
    // file's code page lacks; written literally it cannot be encoded, and
    // writing must say so rather than change it.
    Require(d.Format.Encoding == "windows-1251" &&
            edited.error().message.starts_with("result cannot be represented in windows-1251"));
  } else {
    auto again = Parse(*edited);
    Require(again.has_value());
    const Node& root2 = *(*again)->Root;
    Require(root2.Attributes.size() == values.size());
    for (size_t i = 0; i < values.size(); ++i) Require(root2.Attributes[i].Value() == values[i]);
  }

  auto original = Parse(input);
  Require(original.has_value());
  for (const Attribute& incoming : (*original)->Root->Attributes) root.AdoptAttribute(incoming.Name(), &incoming);
  auto restored = d.Bytes();
  Require(restored.has_value() && *restored == input);
  return 0;
}
