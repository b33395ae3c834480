/*
 * Checks bytes with GLib, for which a NUL inside the given length is invalid, and builds a
 * repaired copy only when that check fails.
 */
#include "support/utf8_lossy.hpp"

#include <glib.h>

namespace quillmoor::support {

bool is_utf8(std::string_view text) {
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

std::string lossy_utf8(std::string_view text) {
    if (is_utf8(text)) return std::string(text);
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out(valid);
    g_free(valid);
    return out;
}

} // namespace quillmoor::support
