#include "platform/graphics.hpp"

#include <cstdlib>
#include <strings.h>

namespace quillmoor::platform::graphics {

namespace {

// Mesa's own reading of a boolean variable: these words switch it on,
// anything else leaves the default (off).
bool switched_on(const char* value) {
    if (!value) return false;
    for (const char* word : {"1", "true", "y", "yes"})
        if (strcasecmp(value, word) == 0) return true;
    return false;
}

// Mesa drives a GPU through its render node (renderD128 and on); the card
// nodes alone, or none at all, leave it the software rasteriser.
bool has_render_node(const std::filesystem::path& dri_folder) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dri_folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().starts_with("renderD")) return true;
    return false;
}

} // namespace

bool gl_is_software_only(const char* always_software, const std::filesystem::path& dri_folder) {
    return switched_on(always_software) || !has_render_node(dri_folder);
}

bool gl_is_software_only() { return gl_is_software_only(std::getenv("LIBGL_ALWAYS_SOFTWARE"), "/dev/dri"); }

} // namespace quillmoor::platform::graphics
