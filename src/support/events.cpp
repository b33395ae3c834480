/*
 * Checks event names byte by byte, so an accented letter is refused through its UTF-8 bytes, and
 * quotes the whole name in the refusal.
 */
#include "support/events.hpp"

#include <fmt/format.h>

namespace quillmoor::events {

std::expected<void, std::string> check_event_name(std::string_view name) {
    for (unsigned char c : name) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '/' || c == ':' || c == '_';
        if (!allowed)
            return std::unexpected(
                fmt::format("only alphanumeric, '-', '/', ':', '_' permitted for event names: {}", name));
    }
    // An empty name also ends here and is accepted.
    return {};
}

} // namespace quillmoor::events
