// Example elements of a group, shown beside the rule being edited.
#include <string>
#include <vector>

#include "base/side.h"
#include "base/utf8.h"
#include "interactive/session.h"

namespace tarnel::interactive {

namespace {

// Together the first two limits leave room for six full sets: 6 times 4 makes 24.
constexpr size_t kPerSet = 4;
constexpr size_t kSamples = 24;
constexpr size_t kValueLimit = 240;  // code points

// shortened cuts a value longer than the limit to its first code points and
// an ellipsis.
std::string shortened(std::string_view value) {
  size_t i = 0;
  for (size_t points = 0; points < kValueLimit; ++points) {
    // Checked before each step, so an empty or short value comes back whole and nothing is decoded
    // past the end. The offset i counts bytes, points counts code points.
    if (i >= value.size()) return std::string(value);
    size_t size = 0;
    base::DecodeRune(value, i, &size);
    i += size;
  }
  // A value of exactly 240 code points ends here uncut; one of 241 loses its last and gains the
  // ellipsis.
  if (i >= value.size()) return std::string(value);
  return std::string(value.substr(0, i)) + "…";
}

Sample sampleOf(const xmltree::Node& element, base::Side side, int set, int index) {
  Sample s{.Side = side, .Group = set, .Index = index};
  for (const xmltree::Attribute& a : element.Attributes) s.Attributes[a.Name().String()] = shortened(a.Value());
  for (const xmltree::Node* child : element.Children()) {
    // Children with child elements of their own are left out. The map is keyed by name, so of
    // several children with one name the last one stays.
    if (!child->HasChildElements()) s.Elements[child->Name().String()] = shortened(child->DirectText());
  }
  s.Text = shortened(element.DirectText());
  return s;
}

base::Json mapJSON(const std::map<std::string, std::string>& values) {
  // Starting from an object keeps an empty map an empty object rather than null.
  base::Json j = base::Json::object();
  for (const auto& [k, v] : values) j[k] = v;
  return j;
}

}  // namespace

Result<std::vector<Sample>> Session::Samples(std::string_view groupPath) {
  std::lock_guard lock(mu);
  if (auto loaded = loadInputTrees(); !loaded) return Fail(loaded.error());
  const prepare::Group* group = findGroup(groupPath);
  if (group == nullptr) return Fail("узел не найден");
  std::vector<Sample> samples;
  for (size_t set = 0; set < group->Sets.size(); ++set) {
    const prepare::Set& s = group->Sets[set];
    for (size_t i = 0; i < s.Nodes.size() && i < kPerSet; ++i) {
      // Tested before adding, so the list stops at 24 even in the middle of a set.
      if (samples.size() == kSamples) return samples;
      samples.push_back(sampleOf(*s.Nodes[i], s.Side, static_cast<int>(set + 1), static_cast<int>(i + 1)));
    }
  }
  return samples;
}

base::Json ToJSON(const Sample& s) {
  base::Json j = base::Json::object();
  j["Side"] = base::SideName(s.Side);
  j["Group"] = s.Group;
  j["Index"] = s.Index;
  j["Attributes"] = mapJSON(s.Attributes);
  j["Elements"] = mapJSON(s.Elements);
  j["Text"] = s.Text;
  return j;
}

}  // namespace tarnel::interactive
