#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillmoor::http {

// An HTTP date in its one standard form, "Tue, 03 Jun 2025 10:00:00 GMT", as
// Unix seconds (white space around it allowed); anything else, an impossible
// day or a weekday that does not fit the date gives none.
std::optional<std::int64_t> parse_http_date(std::string_view text);

} // namespace quillmoor::http
