// The .icns container: "icns", a 32-bit big-endian length, then elements of a
// four-letter type, a 32-bit big-endian length (header included) and data.
// Modern elements hold PNG images; older ones hold RLE or JPEG 2000 data,
// which we leave to GdkPixbuf's own loader.
#include <cstdint>
#include <optional>

#include "previews/bundles/icon_image.hpp"

namespace quillmoor::previews::bundles {

namespace {

constexpr std::string_view PNG_SIGNATURE = "\x89PNG\r\n\x1a\n";

std::uint32_t big_endian(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

// The width of a PNG from its IHDR chunk.
std::optional<std::uint32_t> png_width(std::string_view png) {
    if (png.size() < 24 || !png.starts_with(PNG_SIGNATURE) || png.substr(12, 4) != "IHDR") return std::nullopt;
    return big_endian(png, 16);
}

bool better(std::uint32_t candidate, std::uint32_t best, std::uint32_t edge) {
    bool candidate_fits = candidate >= edge, best_fits = best >= edge;
    if (candidate_fits != best_fits) return candidate_fits;
    return candidate_fits ? candidate < best : candidate > best;
}

} // namespace

std::expected<std::string, std::string> icns_png_chunk(std::string_view icns, int edge) {
    if (icns.size() < 8 || !icns.starts_with("icns")) return std::unexpected(std::string("not an icns file"));
    std::size_t end = std::min<std::size_t>(icns.size(), big_endian(icns, 4));
    std::optional<std::string_view> best;
    std::uint32_t best_width = 0;
    for (std::size_t at = 8; at + 8 <= end;) {
        std::uint32_t length = big_endian(icns, at + 4);
        if (length < 8 || length > end - at) break;
        auto data = icns.substr(at + 8, length - 8);
        if (auto width = png_width(data);
            width && (!best || better(*width, best_width, static_cast<std::uint32_t>(edge)))) {
            best = data;
            best_width = *width;
        }
        at += length;
    }
    if (!best) return std::unexpected(std::string("the icns file holds no PNG image"));
    return std::string(*best);
}

} // namespace quillmoor::previews::bundles
