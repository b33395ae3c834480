/*
 * Tests how a macOS application bundle is read from disk: its display name and icon from
 * Contents/Info.plist, and the listing of its folders. The bundles are built in temporary folders,
 * with property lists from libplist, generated PNG images and icon containers joined byte by byte.
 * The data folder given to get_bundle_info holds the icon cache, so calls that share it can see
 * icons cached earlier. Icons come back as data URLs, which data_url_size decodes into a file to
 * measure them.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <glib.h>
#include <plist/plist.h>

#include <gtest/gtest.h>

#include "helpers/temp_dir.hpp"
#include "image_fixtures.hpp"
#include "indexer/walker/entries.hpp"
#include "previews/bundles/bundle_info.hpp"
#include "previews/bundles/bundle_listing.hpp"
#include "previews/bundles/icon_image.hpp"

namespace {

namespace bundles = quillmoor::previews::bundles;
namespace fs = std::filesystem;
using namespace quillmoor::testing;
using Json = nlohmann::ordered_json;

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators take each byte as it is, while formatted reading would skip white
    // space. A missing file gives an empty string.
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    // Creates the parent folders, so a test can build a bundle just by naming its deepest files.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string big_endian(std::uint32_t v) {
    // Highest byte first, as icon containers store their sizes: 264 becomes 00 00 01 08.
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// An .icns container holding the given PNG files under the given element types.
std::string icns_of(const std::vector<std::pair<std::string, std::string>>& elements) {
    // Both sizes count their own eight bytes of type and size: a PNG of 100 bytes makes an element
    // of 108 and a container of 116.
    std::string body;
    for (const auto& [type, png] : elements)
        body += type + big_endian(static_cast<std::uint32_t>(png.size() + 8)) + png;
    return "icns" + big_endian(static_cast<std::uint32_t>(body.size() + 8)) + body;
}

std::string png_of(const TempDir& dir, int edge) {
    // The edge is part of the name, so images of different sizes do not overwrite each other. The
    // same edge has to give the same bytes again, as the tests compare an extracted icon with a
    // fresh call.
    auto path = (dir / ("icon" + std::to_string(edge) + ".png")).string();
    write_image(path, edge, edge, "png");
    return read_bytes(path);
}

// Writes Contents/Info.plist from a dictionary of string values, XML or binary.
void write_info_plist(const fs::path& bundle, const std::vector<std::pair<std::string, std::string>>& keys,
                      bool binary) {
    plist_t dict = plist_new_dict();
    // The dictionary takes over the string nodes, so freeing it at the end frees them too.
    for (const auto& [key, value] : keys) plist_dict_set_item(dict, key.c_str(), plist_new_string(value.c_str()));
    char* out = nullptr;
    uint32_t length = 0;
    if (binary)
        plist_to_bin(dict, &out, &length);
    else
        plist_to_xml(dict, &out, &length);
    // The length is passed along because a binary list can hold NUL bytes, which would cut off a
    // plain C string.
    write_bytes(bundle / "Contents/Info.plist", std::string(out, length));
    free(out);
    plist_free(dict);
}

std::pair<int, int> data_url_size(const TempDir& dir, const std::string& url) {
    const std::string prefix = "data:image/png;base64,";
    EXPECT_TRUE(url.starts_with(prefix));
    gsize length = 0;
    guchar* png = g_base64_decode(url.substr(prefix.size()).c_str(), &length);
    // Each call overwrites this file, and bytes that are no image measure as 0 by 0.
    auto path = (dir / "decoded.png").string();
    write_bytes(path, std::string(reinterpret_cast<char*>(png), length));
    g_free(png);
    return image_size(path);
}

// A name without an extension gets .icns, another extension is kept, and subfolders are allowed.
// Any ".." part is refused, even in a/../b.png, which would stay inside, and so are absolute and
// empty names.
TEST(BundleInfo, NamesTheIconFileAndRefusesPathsOutOfTheBundle) {
    struct Case {
        std::string name;
        std::optional<std::string> file;
    };
    for (const auto& [name, file] : std::vector<Case>{{"AppIcon", "AppIcon.icns"},
                                                      {"AppIcon.icns", "AppIcon.icns"},
                                                      {"icon.png", "icon.png"},
                                                      {"art/icon", "art/icon.icns"},
                                                      {"../../../etc/passwd", std::nullopt},
                                                      {"a/../b.png", std::nullopt},
                                                      {"/etc/hostname", std::nullopt},
                                                      {"", std::nullopt}})
        EXPECT_EQ(bundles::icon_file_name(name), file) << name;
}

TEST(BundleInfo, ReadsTheNameFromXmlAndBinaryPropertyLists) {
    TempDir dir;
    struct Case {
        std::vector<std::pair<std::string, std::string>> keys;
        bool binary;
        std::optional<std::string> name;
    };
    // The display name wins over the bundle name when both are present, and a list with neither is
    // no error but gives no name.
    for (const auto& [keys, binary, name] :
         std::vector<Case>{{{{"CFBundleName", "Short"}}, false, "Short"},
                           {{{"CFBundleName", "Short"}, {"CFBundleDisplayName", "Shown Name"}}, true, "Shown Name"},
                           {{}, true, std::nullopt}}) {
        auto bundle = dir / "Tool.app";
        // The cases reuse one bundle path, so the folder is emptied of the previous list first.
        fs::remove_all(bundle);
        write_info_plist(bundle, keys, binary);
        auto info = bundles::get_bundle_info(bundle.string(), dir / "data");
        ASSERT_TRUE(info) << info.error();
        EXPECT_EQ(info->display_name, name);
        EXPECT_EQ(info->icon_url, std::nullopt);
    }

    // A bundle without Info.plist is no error: both fields are null and no cache folder is made.
    auto bare = dir / "Bare.app";
    fs::create_directories(bare);
    EXPECT_EQ(Json(*bundles::get_bundle_info(bare.string(), dir / "fresh")).dump(),
              R"({"iconUrl":null,"displayName":null})");
    EXPECT_FALSE(fs::exists(dir / "fresh" / "icon_cache"));

    // A list that exists but breaks off is an error, unlike a missing one.
    write_bytes(bare / "Contents/Info.plist", "<?xml version=\"1.0\"?><plist><dict><key>");
    EXPECT_TRUE(
        bundles::get_bundle_info(bare.string(), dir / "data").error().starts_with("Failed to parse Info.plist: "));
}

TEST(BundleInfo, ReadsANameHoldingANulUpToTheNul) {
    TempDir dir;
    // A binary list of one dictionary {"CFBundleDisplayName": "Caf\0\u00e9"}:
    // the key, then the value as five UTF-16 units (marker 0x65).
    std::string key = "CFBundleDisplayName";
    // The explicit lengths keep the NUL bytes, which would otherwise end the literals. The 0x13
    // before the key is its length, 19.
    std::string objects =
        std::string("\xd1\x01\x02", 3) + "\x5f\x10\x13" + key + std::string("\x65\0C\0a\0f\0\0\0\xe9", 11);
    std::string list = "bplist00" + objects;
    std::size_t table = list.size();
    // The offsets of the three objects: the dictionary at 8, after the header, the key at 11, and
    // the value at 8 + 3 + 3 + 19 = 33.
    list += std::string{8, static_cast<char>(8 + 3), static_cast<char>(8 + 3 + 3 + key.size())};
    // The trailer sets one-byte offsets and references, three objects and the start of the offset
    // table, here 44. The counts are eight-byte big-endian numbers, so setting the last byte is
    // enough while they stay below 256. The top object stays 0, the dictionary.
    std::string trailer(32, '\0');
    trailer[6] = trailer[7] = 1;
    trailer[15] = 3;
    trailer[31] = static_cast<char>(table);
    write_bytes(dir / "Odd.app/Contents/Info.plist", list + trailer);
    auto info = bundles::get_bundle_info((dir / "Odd.app").string(), dir / "data");
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->display_name, "Caf");
}

TEST(BundleInfo, MakesA64PixelIconOnceAndAnswersTheCacheAfter) {
    TempDir dir;
    auto bundle = dir / "Viewer.app";
    write_info_plist(bundle, {{"CFBundleIconFile", "AppIcon"}}, false);
    // None of the three images is 64 pixels wide, so the result measured below must have been
    // scaled.
    write_bytes(bundle / "Contents/Resources/AppIcon.icns",
                icns_of({{"ic13", png_of(dir, 32)}, {"ic08", png_of(dir, 256)}, {"ic09", png_of(dir, 512)}}));
    auto first = bundles::get_bundle_info(bundle.string(), dir / "data");
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(first->icon_url);
    EXPECT_EQ(data_url_size(dir, *first->icon_url), std::make_pair(64, 64));
    // The cache name comes from the path string as given, not from the folder it leads to.
    auto cached = dir / "data" / "icon_cache" / bundles::icon_cache_name(bundle.string());
    EXPECT_TRUE(fs::exists(cached));

    fs::remove(bundle / "Contents/Resources/AppIcon.icns"); // the cache alone answers now
    EXPECT_EQ(bundles::get_bundle_info(bundle.string(), dir / "data")->icon_url, first->icon_url);
    // Another spelling of the path is another cache entry, and finds no icon.
    EXPECT_EQ(bundles::get_bundle_info(bundle.string() + "/", dir / "data")->icon_url, std::nullopt);
}

TEST(BundleInfo, AMissingOrBrokenIconGivesNoIconAndIsTriedAgain) {
    TempDir dir;
    auto bundle = dir / "Broken.app";
    write_info_plist(bundle, {{"CFBundleIconName", "Missing"}}, false);
    EXPECT_EQ(bundles::get_bundle_info(bundle.string(), dir / "data")->icon_url, std::nullopt);
    write_info_plist(bundle, {{"CFBundleIconFile", "Garbage"}}, false);
    write_bytes(bundle / "Contents/Resources/Garbage.icns", "icns junk that is no image");
    EXPECT_EQ(bundles::get_bundle_info(bundle.string(), dir / "data")->icon_url, std::nullopt);
    // The folder was made but holds nothing: a failure must not be cached, or the repaired icon
    // below would never be seen.
    EXPECT_TRUE(fs::is_empty(dir / "data" / "icon_cache"));

    // The content decides and not the extension, so a PNG named .icns is read as well.
    write_bytes(bundle / "Contents/Resources/Garbage.icns", png_of(dir, 100)); // fixed: a PNG under that name
    auto info = bundles::get_bundle_info(bundle.string(), dir / "data");
    ASSERT_TRUE(info->icon_url);
    EXPECT_EQ(data_url_size(dir, *info->icon_url), std::make_pair(64, 64));
}

TEST(BundleInfo, IconsPastTheirBoundsAreRefused) {
    TempDir dir;
    auto big = (dir / "big.png").string();
    write_image(big, 600, 600, "png");
    bundles::IconLimits limits;
    // The image has 600 * 600 = 360000 pixels, over this bound of 250000.
    limits.pixels = 500 * 500;
    EXPECT_EQ(bundles::icon_png(big, 64, limits).error(), "the image is too large");
    // Back to the default limits, so that only the bound on the file size can refuse the image
    // now.
    limits = {};
    limits.file_bytes = 10;
    EXPECT_EQ(bundles::icon_png(big, 64, limits).error(), "the icon file is too large");

    // The smallest image that covers the wanted edge is chosen, 128 rather than 256 for 64. When
    // all are smaller, as in the next check, the largest is taken.
    EXPECT_EQ(bundles::icns_png_chunk(icns_of({{"ic07", png_of(dir, 128)}, {"ic08", png_of(dir, 256)}}), 64),
              png_of(dir, 128));
    EXPECT_EQ(bundles::icns_png_chunk(icns_of({{"icp4", png_of(dir, 16)}, {"icp5", png_of(dir, 32)}}), 64),
              png_of(dir, 32));
    EXPECT_FALSE(bundles::icns_png_chunk("icns\0\0\0\x08", 64));
}

TEST(BundleListing, ListsFilesFoldersAndNestedBundlesFromTheDisk) {
    TempDir dir;
    bundles::BundleTest is_bundle = quillmoor::indexer::walker::is_macos_bundle;
    auto bundle = dir / "Suite.app";
    write_info_plist(bundle, {{"CFBundleName", "Suite"}}, false);
    for (const char* folder :
         {"MacOS", "Resources", "resources2", "Library/LoginItems/Helper.app/Contents", "Zeta", ".hidden"})
        fs::create_directories(bundle / "Contents" / folder);
    write_bytes(bundle / "Contents/.DS_Store", "x");
    write_bytes(bundle / "Contents/PkgInfo", "APPL????");

    auto top = bundles::browse_bundle_contents(bundle.string(), "Contents", is_bundle);
    ASSERT_TRUE(top) << top.error();
    // Folders are sorted without regard to case, as byte order would put Zeta before resources2.
    // The hidden folder is left out.
    EXPECT_EQ(top->subfolders, (std::vector<std::string>{"Library", "MacOS", "Resources", "resources2", "Zeta"}));
    std::vector<std::string> files;
    for (const auto& f : top->files) files.push_back(f.name);
    // Sorted here so that the check does not depend on the order of the listed files; .DS_Store
    // must be missing.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"Info.plist", "PkgInfo"}));
    for (const auto& f : top->files) {
        EXPECT_EQ(f.id, 0u);
        EXPECT_EQ(f.source_id, 0u);
        EXPECT_FALSE(f.is_bundle);
        EXPECT_GT(f.modified_at, 0);
        EXPECT_EQ(f.path, (bundle / "Contents" / f.name).string());
    }
    auto info =
        std::find_if(top->files.begin(), top->files.end(), [](const auto& f) { return f.name == "Info.plist"; });
    EXPECT_EQ(info->extension, "plist");
    EXPECT_EQ(info->size, fs::file_size(bundle / "Contents/Info.plist"));
    Json listing = *top;
    // The key must be absent from the JSON, not present with an empty value.
    EXPECT_FALSE(listing.contains("cloudSubfolders"));

    auto nested = bundles::browse_bundle_contents(bundle.string(), "Contents/Library/LoginItems", is_bundle);
    ASSERT_TRUE(nested);
    // A nested bundle is listed among the bundles with size 0 and not among the subfolders.
    ASSERT_EQ(nested->bundles.size(), 1u);
    EXPECT_EQ(nested->bundles[0].name, "Helper.app");
    EXPECT_EQ(nested->bundles[0].size, 0u);
    EXPECT_TRUE(nested->bundles[0].is_bundle);
    EXPECT_TRUE(nested->subfolders.empty());

    // A file in place of a folder gets the same error as a path that does not exist.
    EXPECT_EQ(bundles::browse_bundle_contents(bundle.string(), "Contents/PkgInfo", is_bundle).error(),
              "Path not found: " + (bundle / "Contents/PkgInfo").string());
    EXPECT_EQ(bundles::browse_bundle_contents((dir / "None.app").string(), std::nullopt, is_bundle).error(),
              "Path not found: " + (dir / "None.app").string());
}

TEST(BundleListing, ASubPathStaysInsideItsBundle) {
    TempDir dir;
    auto bundle = dir / "Suite.app";
    fs::create_directories(bundle / "Contents/Versions/A");
    // This folder really exists, so ../outside/dir is refused for leaving the bundle and not for
    // being missing.
    fs::create_directories(dir / "outside/dir");
    // The link target is relative to Versions, so Current resolves inside the bundle and may be
    // listed. Escape leads out, and so the same kind of path is refused.
    fs::create_symlink("A", bundle / "Contents/Versions/Current");
    fs::create_symlink(dir / "outside", bundle / "Contents/Escape");
    const struct {
        const char* sub_path;
        bool listed;
    } cases[] = {
        {"/", false},
        {"/etc", false},
        {"../outside/dir", false},
        {"../../outside/dir", false},
        {"Contents/../../outside", false},
        {"Contents/Escape", false},
        {"Contents/Escape/dir", false},
        {"Contents/Versions/Current", true},
        {"Contents/./Versions", true},
        {"", true},
    };
    for (const auto& c : cases) {
        auto listed = bundles::browse_bundle_contents(bundle.string(), std::string(c.sub_path),
                                                      quillmoor::indexer::walker::is_macos_bundle);
        EXPECT_EQ(listed.has_value(), c.listed) << c.sub_path;
        // The error is read only when there is one, so a case listed by mistake fails the check
        // above without asking a successful result for its error.
        if (!c.listed && !listed) {
            EXPECT_EQ(listed.error(), std::string("Path is outside the bundle: ") + c.sub_path);
        }
    }
}

} // namespace
