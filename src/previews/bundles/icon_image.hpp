#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quillmoor::previews::bundles {

// Bounds on turning an icon file into a PNG: its size on disk, its pixel
// count and the time the decoding may take.
struct IconLimits {
    std::uint64_t file_bytes = 32u << 20;
    std::uint64_t pixels = 8192u * 8192u;
    std::chrono::milliseconds time{5000};
};

// A `edge` × `edge` PNG of an icon file, scaled as the image tool of the other
// platform does (to exactly that size). Any image GdkPixbuf reads; for .icns
// files its loader cannot read, the best PNG image stored inside.
std::expected<std::string, std::string> icon_png(const std::string& path, int edge, const IconLimits& limits = {});

// The PNG image of an .icns container whose size is closest to `edge` from
// above (the largest when all are smaller); none when it holds no PNG.
std::expected<std::string, std::string> icns_png_chunk(std::string_view icns, int edge);

} // namespace quillmoor::previews::bundles
