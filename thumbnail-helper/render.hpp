#pragma once

#include <expected>
#include <string>

namespace vistrel {

// PNG bytes of a thumbnail, or the full message line the helper prints
// ("thumbnail error: …" or "png encode failed").
using Rendered = std::expected<std::string, std::string>;

// The thumbnail of one file fitting an `edge` × `edge` square: the first page
// of a PDF, any image GdkPixbuf can read, else what the desktop's thumbnailer
// for the file's type makes of it.
Rendered render_thumbnail(const std::string& input_path, int edge);

// Images are never enlarged; PDF pages are drawn to fit the square.
Rendered render_image(const std::string& input_path, int edge);
Rendered render_pdf(const std::string& input_path, int edge);
Rendered render_with_thumbnailer(const std::string& input_path, int edge);

// "thumbnail error: " and the cause.
std::string thumbnail_error(const std::string& cause);

} // namespace vistrel
