// Arbitrary property lists (XML or binary) as a bundle's Contents/Info.plist,
// read for its display name and the icon it names. The first byte picks
// whether the bundle also holds a small PNG in its resources for the list to
// name. No crash; an icon, when one comes back, is a PNG data URL.

#include <filesystem>

#include "fuzz_support.hpp"
#include "previews/bundles/bundle_info.hpp"

using namespace quillmoor;
using fuzzing::require;

namespace {

// A 1 × 1 PNG.
constexpr unsigned char TINY_PNG[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
    0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff,
    0x89, 0x99, 0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [choice, bytes] = fuzzing::split_variant(data, size);
    fuzzing::CaseFolder folder;
    auto bundle = folder / "App.app";
    std::filesystem::create_directories(bundle / "Contents/Resources");
    folder.write("App.app/Contents/Info.plist", bytes);
    if (choice & 1)
        folder.write("App.app/Contents/Resources/AppIcon.png",
                     std::string_view(reinterpret_cast<const char*>(TINY_PNG), sizeof TINY_PNG));
    auto info = previews::bundles::get_bundle_info(bundle.string(), folder / "data");
    if (info && info->icon_url) require(info->icon_url->starts_with("data:image/png;base64,"));
    return 0;
}
