/*
 * Turns an icon file into a square PNG, checking its limits from the cheapest to the dearest: size
 * on disk, then the pixel count in the header, then pixels and time while decoding. The bytes go
 * to GdkPixbuf first; only when that fails and they begin with "icns" is a PNG picked out of the
 * container and decoded in its place, with a time allowance of its own. The result is scaled and
 * encoded in memory.
 */
#include "previews/bundles/icon_image.hpp"

#include <memory>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/file_io.hpp"

namespace quillmoor::previews::bundles {

namespace {

using Clock = std::chrono::steady_clock;
// Also sets how often `decode` looks at the flag and the clock: 200 KiB go in as four pieces, so
// there are four checks.
constexpr std::size_t FEED_BYTES = 64 * 1024;

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

struct Decode {
    const IconLimits* limits;
    bool too_large = false;
};

// Runs inside a loader call once the image's size is known. It only raises a flag, which `decode`
// reads when that call returns. Both sides are widened before multiplying, since 65536 × 65536
// would wrap to 0 in 32 bits.
void on_size_prepared(GdkPixbufLoader*, int width, int height, gpointer data) {
    auto* decode = static_cast<Decode*>(data);
    if (width <= 0 || height <= 0 || std::uint64_t(width) * std::uint64_t(height) > decode->limits->pixels)
        decode->too_large = true;
}

// Takes over `error` and frees it, so the caller must not touch it afterwards; a null one gives
// the fallback text.
std::string take_message(GError* error, const char* fallback) {
    std::string message = error ? error->message : fallback;
    if (error) g_error_free(error);
    return message;
}

// Feeds the bytes in pieces, so that an image past its pixel bound or its
// time is given up between pieces instead of being decoded to the end.
std::expected<std::unique_ptr<GdkPixbuf, Unref>, std::string> decode(std::string_view bytes, const IconLimits& limits) {
    std::unique_ptr<GdkPixbufLoader, Unref> loader(gdk_pixbuf_loader_new());
    Decode state{&limits};
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &state);
    auto deadline = Clock::now() + limits.time;
    GError* error = nullptr;
    for (std::size_t at = 0; at < bytes.size(); at += FEED_BYTES) {
        auto piece = bytes.substr(at, FEED_BYTES);
        bool fed =
            gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(piece.data()), piece.size(), &error);
        if (!fed || state.too_large || Clock::now() > deadline) {
            // A loader has to be closed before its last reference goes. Null is passed because
            // `error` may already hold the failure of the write.
            gdk_pixbuf_loader_close(loader.get(), nullptr);
            if (!fed) return std::unexpected(take_message(error, "cannot decode the image"));
            return std::unexpected(std::string(state.too_large ? "the image is too large" : "decoding took too long"));
        }
    }
    if (!gdk_pixbuf_loader_close(loader.get(), &error))
        return std::unexpected(take_message(error, "cannot decode the image"));
    // Closing hands the loader's remaining bytes to the decoder, so the size of a small image may
    // become known only there; hence this second look at the flag.
    if (state.too_large) return std::unexpected(std::string("the image is too large"));
    GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!image) return std::unexpected(std::string("cannot decode the image"));
    // The loader owns the image it returns; the extra reference keeps it alive after the loader is
    // destroyed.
    return std::unique_ptr<GdkPixbuf, Unref>(GDK_PIXBUF(g_object_ref(image)));
}

std::expected<std::string, std::string> scaled_png(GdkPixbuf* image, int edge) {
    std::unique_ptr<GdkPixbuf, Unref> scaled(gdk_pixbuf_scale_simple(image, edge, edge, GDK_INTERP_BILINEAR));
    if (!scaled) return std::unexpected(std::string("cannot scale the image"));
    gchar* buffer = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    if (!gdk_pixbuf_save_to_buffer(scaled.get(), &buffer, &length, "png", &error, nullptr))
        return std::unexpected(take_message(error, "cannot encode the PNG"));
    std::string png(buffer, length);
    g_free(buffer);
    return png;
}

// The header says how large the image is before anything is decoded.
bool too_many_pixels(const std::string& path, const IconLimits& limits) {
    // An unrecognised header is no refusal here: the file goes on to `decode`, where
    // `on_size_prepared` applies the same bound.
    int width = 0, height = 0;
    if (!gdk_pixbuf_get_file_info(path.c_str(), &width, &height)) return false;
    return std::uint64_t(std::max(width, 0)) * std::uint64_t(std::max(height, 0)) > limits.pixels;
}

} // namespace

std::expected<std::string, std::string> icon_png(const std::string& path, int edge, const IconLimits& limits) {
    auto info = platform::sys::file_status(path, platform::sys::Follow::Links);
    if (!info) return std::unexpected(info.error().message);
    if (static_cast<std::uint64_t>(info->st_size) > limits.file_bytes)
        return std::unexpected(std::string("the icon file is too large"));
    if (too_many_pixels(path, limits)) return std::unexpected(std::string("the image is too large"));
    auto bytes = platform::file_io::read_file(path);
    if (!bytes) return std::unexpected(bytes.error().message);
    auto image = decode(*bytes, limits);
    if (!image && bytes->starts_with("icns")) {
        auto chunk = icns_png_chunk(*bytes, edge);
        if (!chunk) return std::unexpected(chunk.error());
        image = decode(*chunk, limits);
    }
    if (!image) return std::unexpected(image.error());
    return scaled_png(image->get(), edge);
}

} // namespace quillmoor::previews::bundles
