#include "commands/scope.hpp"

#include <glib.h>

namespace quillmoor::commands::scope {

namespace {

constexpr std::size_t MAX_NAME_CHARACTERS = 100;

// The characters with the Unicode White_Space property.
bool is_white_space(gunichar c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trimmed(std::string_view text) {
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    while (begin < end && is_white_space(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
    while (end > begin) {
        const char* last = g_utf8_find_prev_char(begin, end);
        if (!last || !is_white_space(g_utf8_get_char(last))) break;
        end = last;
    }
    return {begin, static_cast<std::size_t>(end - begin)};
}

} // namespace

std::expected<std::string, std::string> checked_scope_name(std::string_view name) {
    // Names decoded from JSON text are valid UTF-8; anything else holds no
    // name the walk below could read safely.
    if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr))
        return std::unexpected(std::string("Scope name cannot be empty"));
    auto kept = trimmed(name);
    if (kept.empty()) return std::unexpected(std::string("Scope name cannot be empty"));
    if (g_utf8_strlen(kept.data(), static_cast<gssize>(kept.size())) > static_cast<glong>(MAX_NAME_CHARACTERS))
        return std::unexpected(std::string("Name too long: max 100 characters"));
    return std::string(kept);
}

} // namespace quillmoor::commands::scope
