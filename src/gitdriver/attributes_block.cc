/*
 * Adds, refreshes and removes a marked block of merge attribute lines in a text that is passed in
 * and returned as a string. Both entry points split the text into lines, let findBlock locate the
 * block, edit that range and join the lines again. Lines of the user's own found between the
 * markers are carried through either edit. Without a block, adding appends one and removing
 * returns the text unchanged.
 */
#include "gitdriver/attributes_block.h"

namespace tarnel::gitdriver {

namespace {

constexpr std::string_view kBegin = "# tarnel install: structural XML merge (tarnel uninstall removes this block)";
constexpr std::string_view kEnd = "# end of tarnel install";
constexpr std::string_view kAttribute = " merge=tarnel";

// A final line end adds no empty line, so "a" and "a\n" both give one line; callers must look at
// the text itself to tell them apart.
std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// A line the block holds: one pattern, no space in it, and the attribute.
bool isDriverLine(std::string_view line) {
  if (!line.ends_with(kAttribute)) return false;
  const std::string_view pattern = line.substr(0, line.size() - kAttribute.size());
  return !pattern.empty() && pattern.find_first_of(" \t") == std::string_view::npos;
}

std::vector<std::string> block() {
  std::vector<std::string> lines = {std::string(kBegin)};
  for (const std::string& pattern : XmlPatterns()) lines.push_back(pattern + std::string(kAttribute));
  lines.emplace_back(kEnd);
  return lines;
}

// Where the block stands: [begin, end) in lines, and the user's own lines
// that sit inside it. found is false when there is no begin marker.
struct Place {
  bool found = false;
  size_t begin = 0, end = 0;
  std::vector<std::string> foreign;
};

// Only the first begin marker counts. Markers must match the whole line exactly.
Place findBlock(const std::vector<std::string>& lines) {
  Place place;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != kBegin) continue;
    place.found = true;
    place.begin = i;
    size_t close = i + 1;
    while (close < lines.size() && lines[close] != kEnd) ++close;
    if (close < lines.size()) {
      place.end = close + 1;
      for (size_t j = i + 1; j < close; ++j) {
        if (!isDriverLine(lines[j])) place.foreign.push_back(lines[j]);
      }
    } else {
      // With no end marker, the block stops at the first line that is not a driver line, so what
      // follows stays the user's. For a begin marker at 0, "*.xml merge=tarnel" and then "*.txt
      // text", end is 2.
      place.end = i + 1;
      while (place.end < lines.size() && isDriverLine(lines[place.end])) ++place.end;
    }
    return place;
  }
  return place;
}

}  // namespace

const std::vector<std::string>& XmlPatterns() {
  static const std::vector<std::string> patterns = {"*.xml",   "*.csproj",  "*.vbproj", "*.fsproj",
                                                    "*.props", "*.targets", "*.resx",   "*.xlf",
                                                    "*.xliff", "*.xaml",    "*.svg",    "*.ui"};
  return patterns;
}

std::string WithDriverAttributes(std::string_view text) {
  std::vector<std::string> lines = splitLines(text);
  const Place place = findBlock(lines);
  std::vector<std::string> replacement = block();
  if (!place.found) {
    std::string out(text);
    if (!out.empty() && out.back() != '\n') out += "\n";
    return out + joinLines(replacement);
  }
  // Foreign lines move behind the end marker, in their order, so the next run finds them outside
  // the block.
  replacement.insert(replacement.end(), place.foreign.begin(), place.foreign.end());
  lines.erase(lines.begin() + static_cast<long>(place.begin), lines.begin() + static_cast<long>(place.end));
  lines.insert(lines.begin() + static_cast<long>(place.begin), replacement.begin(), replacement.end());
  std::string out = joinLines(lines);
  // Keep a text that lacked its last line end as it was after the block.
  if (!text.empty() && text.back() != '\n' && place.end < splitLines(text).size()) out.pop_back();
  return out;
}

std::string WithoutDriverAttributes(std::string_view text) {
  std::vector<std::string> lines = splitLines(text);
  const Place place = findBlock(lines);
  if (!place.found) return std::string(text);
  // Taken before the erase, while place.end still fits lines. If the block came last, the line now
  // ending the text had its line end already and keeps it.
  const bool lastLineEndMissing = !text.empty() && text.back() != '\n' && place.end < lines.size();
  lines.erase(lines.begin() + static_cast<long>(place.begin), lines.begin() + static_cast<long>(place.end));
  lines.insert(lines.begin() + static_cast<long>(place.begin), place.foreign.begin(), place.foreign.end());
  std::string out = joinLines(lines);
  // At least one line followed the block, so out is not empty here.
  if (lastLineEndMissing) out.pop_back();
  return out;
}

}  // namespace tarnel::gitdriver
