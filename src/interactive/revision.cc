// The fingerprint of the rule files a session read. The page gets it with
// every State and sends it back with a rule save, so that a save based on an
// older reading, or racing another writer, can be refused.
#include <string>
#include <vector>

#include "base/crypto.h"
#include "base/files.h"
#include "interactive/session.h"

namespace tarnel::interactive {

Result<std::string> Revision(const std::vector<std::string>& paths) {
  std::string fed;
  for (const std::string& path : paths) {
    if (path.empty()) continue;
    Result<std::string> data = base::ReadFile(path);
    if (!data && !base::IsNotExist(data.error())) return Fail(data.error());
    const bool exists = data.has_value();
    const std::string_view bytes = exists ? std::string_view(*data) : std::string_view();
    fed += path + ":" + (exists ? "true" : "false") + ":" + std::to_string(bytes.size()) + ":";
    fed += bytes;
  }
  return base::Hex(base::Sha256(fed));
}

}  // namespace tarnel::interactive
