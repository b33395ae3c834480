#pragma once

#include <string>
#include <string_view>

namespace quillmoor::support {

// Every URL in `text` (a "://" and what follows up to white space or a
// double quote, less a last ")" or "'" that closes the text around it)
// loses its user information, which becomes "<redacted>@", and its query,
// which becomes "?<redacted>"; scheme, host, port and path stay readable. For error texts bound for the log, a stored
// status or the interface, where a signed link or a password must not go.
std::string redact_urls(std::string_view text);

} // namespace quillmoor::support
