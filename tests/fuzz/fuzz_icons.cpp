// Arbitrary icon files: the .icns container reader, and the conversion of
// any image to a PNG of a small edge under tight bounds (the first byte
// picks the edge and whether the file is named .icns or .png). No crash,
// and a PNG, when one comes back, starts with the PNG signature.

#include <chrono>

#include "fuzz_support.hpp"
#include "previews/bundles/icon_image.hpp"

using namespace quillmoor;
using fuzzing::require;
namespace bundles = previews::bundles;

namespace {

constexpr std::string_view PNG_SIGNATURE = "\x89PNG\r\n\x1a\n";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [choice, bytes] = fuzzing::split_variant(data, size);
    int edge = 16 << (choice % 4);
    (void)bundles::icns_png_chunk(bytes, edge);
    fuzzing::CaseFolder folder;
    auto path = folder.write(choice & 4 ? "icon.png" : "icon.icns", bytes);
    bundles::IconLimits limits{.file_bytes = 1 << 20, .pixels = 1024 * 1024, .time = std::chrono::milliseconds(2000)};
    if (auto png = bundles::icon_png(path, edge, limits)) require(png->starts_with(PNG_SIGNATURE));
    return 0;
}
