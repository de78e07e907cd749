/*
 * Finds an embedded file by exact name with a binary search and pairs its bytes, not copied, with
 * a content type chosen by the name's ending.
 */
#include "ui/assets.h"

#include <algorithm>
#include <array>
#include <utility>

#include "ui/embedded_files.h"

namespace tarnel::ui {

std::optional<Asset> FindAsset(std::string_view name) {
  const auto& files = EmbeddedFiles();
  auto it = std::lower_bound(files.begin(), files.end(), name,
                             [](const EmbeddedFile& f, std::string_view n) { return f.Name < n; });
  // The search gives the first name not less than the one asked for: with "index.html" present,
  // "index.htm" would land on it, so equality must be checked.
  if (it == files.end() || it->Name != name) return std::nullopt;
  return Asset{it->Data, ContentTypeOf(name)};
}

std::string ContentTypeOf(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".json", "application/json; charset=utf-8"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
  }};
  for (const auto& [extension, type] : kTypes) {
    // The dot is part of the ending, and case counts.
    if (name.ends_with(extension)) return std::string(type);
  }
  return "application/octet-stream";
}

}  // namespace tarnel::ui
