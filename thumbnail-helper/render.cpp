#include "render.hpp"

#include <array>
#include <fstream>
#include <string_view>

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace vistrel {

namespace {

// PDF readers accept a header anywhere in the first kilobyte.
constexpr std::size_t PDF_HEADER_WINDOW = 1024;

bool looks_like_pdf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::array<char, PDF_HEADER_WINDOW> head{};
    in.read(head.data(), head.size());
    return std::string_view(head.data(), static_cast<std::size_t>(in.gcount())).find("%PDF-") != std::string_view::npos;
}

// GdkPixbuf is what the desktop's own image thumbnailer uses, so it goes first.
bool is_readable_image(const std::string& path) { return gdk_pixbuf_get_file_info(path.c_str(), nullptr, nullptr); }

} // namespace

std::string thumbnail_error(const std::string& cause) { return "thumbnail error: " + cause; }

Rendered render_thumbnail(const std::string& input_path, int edge) {
    if (looks_like_pdf(input_path)) return render_pdf(input_path, edge);
    if (is_readable_image(input_path)) return render_image(input_path, edge);
    return render_with_thumbnailer(input_path, edge);
}

} // namespace vistrel
