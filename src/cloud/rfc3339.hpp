#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillmoor::cloud {

// An RFC 3339 date-time ("2024-03-01T12:00:00.5+02:00", "…Z") as Unix
// seconds (UTC), the fraction dropped; none when the text is not one. A
// time before 1970 gives 0, as the catalogue keeps such times of local files.
std::optional<std::int64_t> parse_rfc3339(std::string_view text);

} // namespace quillmoor::cloud
