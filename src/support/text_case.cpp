/*
 * Lowers text through GLib, choosing the Unicode or the ASCII mapping by whether the bytes are
 * valid UTF-8.
 */
#include "support/text_case.hpp"

#include <glib.h>

namespace quillmoor::support {

std::string lower_case(const std::string& text) {
    // With a length given, validation also fails on a NUL byte, so the C string made below is not
    // cut short.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        std::string ascii = text;
        for (char& c : ascii) c = g_ascii_tolower(c);
        return ascii;
    }
    gchar* folded = g_utf8_strdown(text.data(), static_cast<gssize>(text.size()));
    std::string out(folded);
    g_free(folded);
    return out;
}

} // namespace quillmoor::support
