/*
 * Covers the way a request path becomes a file of the user interface, first over a small table
 * held in memory and then over the assets built into the program. The resolver reaches files only
 * through a loader function, which is what lets the tests swap the table. The later tests decode
 * the embedded streams and compare them with their recorded sizes. They accept an empty embedded
 * table, in which case the checks on the entry page are skipped.
 */
#include <gtest/gtest.h>

#include <map>
#include <numeric>

#include "shell/asset_resolver.hpp"
#include "shell/ui_assets.hpp"

using namespace quillmoor::shell;

namespace {

// The signature is built with an explicit length of 8, and the text behind it only makes the
// content longer than the signature.
const std::string PNG_BYTES = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";
const std::string WOFF2_BYTES = "wOF2\0\1rest";

// A small asset table standing in for the embedded one.
AssetLoader fixture_loader() {
    // The map is static so that the returned function can use it without a capture after
    // fixture_loader has ended. The std::less<> comparator lets find take a string_view without
    // building a string first.
    static const std::map<std::string, std::string, std::less<>> files = {
        {"/index.html", "<!doctype html><title>Quillmoor</title>"},
        {"/favicon.png", PNG_BYTES},
        {"/fonts/Satoshi-Variable.woff2", WOFF2_BYTES},
        {"/_app/immutable/assets/pdf.worker.abc123.mjs", "export {}"},
        {"/_app/immutable/entry/app.x1.js", "import x"},
        {"/_app/immutable/assets/0.css", "body{}"},
        {"/_app/version.json", "{\"version\":\"1\"}"},
        {"/icons/logo.svg", "<svg/>"},
        {"/docs/name with space.txt", "hello"},
        {"/about.html", "<p>about</p>"},
        {"/guide/index.html", "<p>guide</p>"},
        {"/LICENSE", "text"},
    };
    return [](std::string_view key) -> std::optional<std::string> {
        auto it = files.find(key);
        return it == files.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
}

} // namespace

// The type follows the key that was found, not the path that was asked for:
// /_app/immutable/chunks/gone.js falls back to /index.html and is answered as text/html. A path
// can also find a page by its short name, as /about finds /about.html and /guide/ finds
// /guide/index.html. The fallback still counts as success, so every row expects status 200.
TEST(AssetResolver, RequestPathsMapToKeysTypesAndStatus) {
    struct Case {
        const char* path;
        const char* key;
        const char* mime;
    };
    const Case cases[] = {
        {"", "/index.html", "text/html"},
        {"/", "/index.html", "text/html"},
        {"/settings/general", "/index.html", "text/html"},              // unknown route: the router handles it
        {"/_app/immutable/chunks/gone.js", "/index.html", "text/html"}, // unknown chunk, not an error
        {"/docs/name%20with%20space.txt", "/docs/name with space.txt", "text/html"}, // unknown extension
        {"/_app/immutable/assets/pdf.worker.abc123.mjs", "/_app/immutable/assets/pdf.worker.abc123.mjs",
         "text/javascript"},
        {"/_app/immutable/entry/app.x1.js", "/_app/immutable/entry/app.x1.js", "text/javascript"},
        {"/_app/immutable/assets/0.css", "/_app/immutable/assets/0.css", "text/css"},
        {"/_app/version.json", "/_app/version.json", "application/json"},
        {"/favicon.png", "/favicon.png", "image/png"},
        {"/fonts/Satoshi-Variable.woff2", "/fonts/Satoshi-Variable.woff2", "font/woff2"},
        {"/icons/logo.svg", "/icons/logo.svg", "image/svg+xml"},
        {"/about", "/about.html", "text/html"},
        {"/guide/", "/guide/index.html", "text/html"},
        {"/LICENSE", "/LICENSE", "application/octet-stream"},
    };
    const auto load = fixture_loader();
    for (const auto& c : cases) {
        AssetAnswer answer = resolve_asset(c.path, load);
        EXPECT_EQ(answer.status, 200) << c.path;
        EXPECT_EQ(answer.key, c.key) << c.path;
        EXPECT_EQ(answer.mime, c.mime) << c.path;
    }
}

// PNG bytes under a .js name are reported as image/png, yet the same bytes under .svg keep the SVG
// type. Text such as body{} has no signature to go by, so there the extension decides.
TEST(AssetResolver, ContentDecidesTheTypeBeforeTheExtensionExceptForSvg) {
    EXPECT_EQ(asset_mime_type("/renamed.js", PNG_BYTES), "image/png");
    EXPECT_EQ(asset_mime_type("/trick.svg", PNG_BYTES), "image/svg+xml");
    EXPECT_EQ(asset_mime_type("/plain.css", "body{}"), "text/css");
}

TEST(AssetResolver, PercentDecodingReplacesInvalidUtf8AndKeepsStrayPercents) {
    EXPECT_EQ(percent_decode("/a%2Fb%20c"), "/a/b c");
    EXPECT_EQ(percent_decode("/caf%C3%A9"), "/café");
    // The byte FF can't occur in UTF-8, so it becomes U+FFFD, which is the three bytes EF BF BD.
    EXPECT_EQ(percent_decode("/bad%FF"), "/bad\xEF\xBF\xBD");
    // A percent sign without two hexadecimal digits behind it stays as it is, and decoding doesn't
    // fail.
    EXPECT_EQ(percent_decode("/100%"), "/100%");
    EXPECT_EQ(percent_decode("/%zz"), "/%zz");
}

TEST(AssetResolver, NoEntryPageAnswers500) {
    // This loader finds nothing, so even the fallback to the entry page fails, and that is
    // answered with 500.
    AssetAnswer answer = resolve_asset("/", [](std::string_view) { return std::optional<std::string>(); });
    EXPECT_EQ(answer.status, 500);
}

TEST(EmbeddedAssets, EveryStreamDecodesToItsRecordedSize) {
    const auto& assets = embedded_assets();
    for (const auto& asset : assets) {
        auto decoded = decode_embedded_asset(asset);
        ASSERT_TRUE(decoded) << asset.key;
        EXPECT_EQ(decoded->size(), asset.size) << asset.key;
    }
    // The table has to be ordered by key. Equal neighbours would also pass this check.
    EXPECT_TRUE(std::is_sorted(assets.begin(), assets.end(),
                               [](const EmbeddedAsset& a, const EmbeddedAsset& b) { return a.key < b.key; }));
    if (!assets.empty()) {
        EXPECT_NE(find_embedded_asset("/index.html"), nullptr);
        auto entry = load_embedded_asset("/index.html");
        ASSERT_TRUE(entry);
        EXPECT_NE(entry->find("<title>Quillmoor</title>"), std::string::npos);
    }
}

TEST(EmbeddedAssets, ACorruptOrMismatchedStreamDoesNotDecode) {
    const unsigned char garbage[] = {1, 2, 3, 4, 5};
    // Five bytes that claim to unpack to ten.
    EXPECT_FALSE(decode_embedded_asset({"/x", garbage, sizeof garbage, 10}));
    if (const EmbeddedAsset* entry = find_embedded_asset("/index.html")) {
        // The stream itself stays intact and only the recorded size is one too small, so a decoder
        // that ignored the size would fail here.
        EmbeddedAsset wrong_size = *entry;
        wrong_size.size -= 1;
        EXPECT_FALSE(decode_embedded_asset(wrong_size));
    }
}
