// Raster and vector images through GdkPixbuf, turned upright by their EXIF
// orientation and scaled down (never up) to fit the square.
#include <memory>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "render.hpp"

namespace vistrel {

namespace {

struct UnrefObject {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, UnrefObject>;

std::string take_message(GError* error) {
    std::string message = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return message;
}

// Loads at the image's own size when it already fits, else scaled while decoding
// (JPEG decodes straight at the smaller size).
std::expected<Pixbuf, std::string> load_fitting(const std::string& path, int edge) {
    int width = 0, height = 0;
    GError* error = nullptr;
    GdkPixbuf* loaded = nullptr;
    if (gdk_pixbuf_get_file_info(path.c_str(), &width, &height) && width <= edge && height <= edge)
        loaded = gdk_pixbuf_new_from_file(path.c_str(), &error);
    else
        loaded = gdk_pixbuf_new_from_file_at_scale(path.c_str(), edge, edge, TRUE, &error);
    if (!loaded) return std::unexpected(take_message(error));
    return Pixbuf(loaded);
}

// The orientation tag describes the stored pixels; a turned image may no longer fit.
Pixbuf upright_within(Pixbuf image, int edge) {
    Pixbuf upright(gdk_pixbuf_apply_embedded_orientation(image.get()));
    if (!upright) return image;
    int width = gdk_pixbuf_get_width(upright.get()), height = gdk_pixbuf_get_height(upright.get());
    if (width <= edge && height <= edge) return upright;
    double scale = static_cast<double>(edge) / std::max(width, height);
    int w = std::max(1, static_cast<int>(width * scale)), h = std::max(1, static_cast<int>(height * scale));
    Pixbuf scaled(gdk_pixbuf_scale_simple(upright.get(), w, h, GDK_INTERP_BILINEAR));
    return scaled ? std::move(scaled) : std::move(upright);
}

Rendered encode_png(GdkPixbuf* image) {
    gchar* buffer = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    if (!gdk_pixbuf_save_to_buffer(image, &buffer, &length, "png", &error, nullptr)) {
        if (error) g_error_free(error);
        return std::unexpected(std::string("png encode failed"));
    }
    std::string png(buffer, length);
    g_free(buffer);
    return png;
}

} // namespace

Rendered render_image(const std::string& input_path, int edge) {
    auto loaded = load_fitting(input_path, edge);
    if (!loaded) return std::unexpected(thumbnail_error(loaded.error()));
    Pixbuf image = upright_within(std::move(*loaded), edge);
    return encode_png(image.get());
}

} // namespace vistrel
