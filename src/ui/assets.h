// The embedded page assets as the server hands them out: a file by its
// name and the content type its extension gives.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnel::ui {

struct Asset {
  std::string_view Data;
  std::string ContentType;
};

// FindAsset looks a file up by its name in the assets folder ("app.js");
// there are no subfolders, so any other spelling is simply not found.
std::optional<Asset> FindAsset(std::string_view name);

// ContentTypeOf gives the content type for a file name's extension;
// unknown extensions are served as opaque bytes.
std::string ContentTypeOf(std::string_view name);

}  // namespace tarnel::ui
