// Which addresses the window may show: only the pages of its own server. A
// navigation anywhere else (a link in a document's text, a redirect) is
// refused, so that the token-bearing window never shows a foreign page.
#pragma once

#include <string_view>

namespace tarnel::window {

// atOrigin: uri lies under origin ("http://127.0.0.1:PORT", no trailing
// slash): it is origin itself or continues with "/", "?" or "#". A longer
// port ("…:PORT1") or a user part ("http://127.0.0.1:PORT@host/") is not.
// WebKit hands over URIs with scheme and host in lower case, as origin is.
bool atOrigin(std::string_view origin, std::string_view uri);

}  // namespace tarnel::window
