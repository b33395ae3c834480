/*
 * Reads an application bundle's property list for its display name and turns the icon it names
 * into a PNG data URL. get_bundle_info drives the rest: it parses the list, makes the icon only
 * when the cache folder has no PNG for this bundle path, then reads the cached file back. The
 * cache is the only state kept between calls. A bundle without a list or usable icon gives empty
 * fields, while an unparsable list or an unusable cache folder gives an error.
 */
#include "previews/bundles/bundle_info.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <fmt/format.h>
#include <glib.h>
#include <plist/plist.h>

#include "platform/file_io.hpp"
#include "previews/bundles/icon_image.hpp"
#include "support/dirs.hpp"
#include "support/siphash.hpp"

namespace quillmoor::previews::bundles {

namespace {

namespace file_io = platform::file_io;
using platform::sys::Follow;

constexpr int ICON_EDGE = 64;

struct FreePlist {
    // Freeing the root frees the whole tree, so nodes looked up in it are borrowed and must not
    // outlive the Plist or be freed on their own.
    void operator()(plist_t node) const { plist_free(node); }
};
using Plist = std::unique_ptr<void, FreePlist>;

std::expected<Plist, std::string> read_plist(const std::string& path) {
    auto bytes = file_io::read_file(path);
    if (!bytes) return std::unexpected("Failed to parse Info.plist: " + bytes.error().message);
    plist_t root = nullptr;
    // The parser takes a 32-bit length. A larger file is not handed over at all, so a cut-off size
    // never reaches it; root stays null and the error below answers.
    if (bytes->size() <= UINT32_MAX) plist_from_memory(bytes->data(), static_cast<std::uint32_t>(bytes->size()), &root);
    if (!root) return std::unexpected(std::string("Failed to parse Info.plist: not a valid property list"));
    return Plist(root);
}

// The text before any NUL, as a C string reads it. plist_get_string_val
// asserts that a string holds no NUL, which a crafted list breaks.
std::optional<std::string> string_value(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    std::uint64_t length = 0;
    // The pointer refers to memory the node owns, hence the copy into a string.
    const char* text = plist_get_string_ptr(node, &length);
    if (!text) return std::nullopt;
    return std::string(text, ::strnlen(text, static_cast<std::size_t>(length)));
}

// The first key that exists decides, whatever its value's type.
plist_t first_present(plist_t dictionary, const char* first, const char* second) {
    if (plist_t node = plist_dict_get_item(dictionary, first)) return node;
    return plist_dict_get_item(dictionary, second);
}

// The root of a valid list may also be an array or a plain value. Key lookups need a dictionary,
// so callers test this first.
bool is_dictionary(plist_t root) { return plist_get_node_type(root) == PLIST_DICT; }

std::string data_url(std::string_view png) {
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(png.data()), png.size());
    std::string url = fmt::format("data:image/png;base64,{}", encoded);
    g_free(encoded);
    return url;
}

// Makes the cached PNG from the icon file; a missing or unreadable icon
// leaves none, and the next request tries again.
void make_cached_icon(plist_t root, const std::string& bundle_path, const std::string& cached) {
    if (!is_dictionary(root)) return;
    auto name = string_value(first_present(root, "CFBundleIconFile", "CFBundleIconName"));
    auto file = name ? icon_file_name(*name) : std::nullopt;
    if (!file) return;
    auto icon = (std::filesystem::path(bundle_path) / "Contents/Resources" / *file).string();
    if (!platform::sys::file_status(icon, Follow::Links)) return;
    auto png = icon_png(icon, ICON_EDGE);
    // A failed write is dropped here; get_bundle_info notices it because the cached file is still
    // absent.
    if (png) (void)file_io::write_file_atomically(cached, *png);
}

} // namespace

void to_json(nlohmann::ordered_json& j, const BundleInfo& info) {
    // Both keys are written even when a value is absent, which then becomes null.
    j = nlohmann::ordered_json{
        {"iconUrl", info.icon_url ? nlohmann::ordered_json(*info.icon_url) : nullptr},
        {"displayName", info.display_name ? nlohmann::ordered_json(*info.display_name) : nullptr}};
}

std::string icon_cache_name(std::string_view bundle_path) {
    support::SipHasher13 hasher;
    hasher.write(bundle_path);
    // The closing byte is part of the digest, so changing it would orphan the PNGs already cached.
    // The hex is not padded: a digest of 0xab gives "ab.png".
    hasher.write_u8(0xff);
    return fmt::format("{:x}.png", hasher.finish());
}

std::optional<std::string> icon_file_name(std::string_view name) {
    if (name.empty() || name.starts_with('/')) return std::nullopt;
    // Whole components are compared, so "a/../b" is refused but "a..b" passes.
    for (const auto& part : std::filesystem::path(name))
        if (part == "..") return std::nullopt;
    // "AppIcon" becomes "AppIcon.icns", while "icon.v2" is kept as it is.
    if (name.find('.') != std::string_view::npos) return std::string(name);
    return std::string(name) + ".icns";
}

std::expected<BundleInfo, std::string> get_bundle_info(const std::string& bundle_path,
                                                       const std::filesystem::path& app_data_dir) {
    auto plist_path = (std::filesystem::path(bundle_path) / "Contents/Info.plist").string();
    if (!platform::sys::file_status(plist_path, Follow::NoLinks)) return BundleInfo{};
    auto root = read_plist(plist_path);
    if (!root) return std::unexpected(root.error());
    BundleInfo info;
    if (is_dictionary(root->get()))
        info.display_name = string_value(first_present(root->get(), "CFBundleDisplayName", "CFBundleName"));

    auto cache_dir = (app_data_dir / support::dirs::ICON_CACHE_DIR_NAME).string();
    if (auto made = platform::sys::make_directories(cache_dir); !made) return std::unexpected(made.error().message);
    auto cached = (std::filesystem::path(cache_dir) / icon_cache_name(bundle_path)).string();
    if (!platform::sys::file_status(cached, Follow::NoLinks)) make_cached_icon(root->get(), bundle_path, cached);
    // Asked again because make_cached_icon reports nothing; without a PNG the display name is
    // still returned.
    if (!platform::sys::file_status(cached, Follow::NoLinks)) return info;
    auto png = file_io::read_file(cached);
    if (!png) return std::unexpected(png.error().message);
    info.icon_url = data_url(*png);
    return info;
}

} // namespace quillmoor::previews::bundles
