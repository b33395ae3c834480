/*
 * Turns the path of a page request into a stored file with its status and content type.
 * resolve_asset drives the rest: asset_key_for_path normalises the path, the caller's loader is
 * tried on a few candidate keys, and asset_mime_type picks the type of what was found. Nothing is
 * kept between requests, and the file bytes come only from the loader.
 */
#include "shell/asset_resolver.hpp"

#include <array>

#include "support/log.hpp"
#include "support/utf8.hpp"

namespace quillmoor::shell {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ends_with(std::string_view text, std::string_view tail) { return text.ends_with(tail); }

std::optional<std::string> sniff_mime(std::string_view body) {
    struct Magic {
        std::string_view prefix;
        const char* mime;
    };
    // The wasm entry gives its length because a plain literal would end at the leading zero byte,
    // leaving an empty prefix that matches every body.
    static constexpr std::array<Magic, 7> MAGICS{{
        {"\x89PNG\r\n\x1a\n", "image/png"},
        {"wOF2", "font/woff2"},
        {"wOFF", "font/woff"},
        {"\xff\xd8\xff", "image/jpeg"},
        {"GIF8", "image/gif"},
        {std::string_view("\0asm", 4), "application/wasm"},
        {"%PDF-", "application/pdf"},
    }};
    for (const auto& magic : MAGICS)
        if (body.starts_with(magic.prefix)) return magic.mime;
    // Bytes 4 to 7 of a RIFF file hold its size, so the format name is looked for at offset 8; the
    // length check keeps substr from throwing on a short body.
    if (body.size() >= 12 && body.starts_with("RIFF") && body.substr(8, 4) == "WEBP") return "image/webp";
    return std::nullopt;
}

std::string mime_by_extension(std::string_view key) {
    struct Ext {
        std::string_view ext;
        const char* mime;
    };
    static constexpr std::array<Ext, 6> EXTS{{
        {".css", "text/css"},
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
    }};
    for (const auto& e : EXTS)
        if (ends_with(key, e.ext)) return e.mime;
    // Only the last segment counts: "/v1.2/data" has no dot in "data" and gives
    // application/octet-stream, while "/notes.txt", whose extension is not in the table, gives
    // text/html.
    auto slash = key.rfind('/');
    auto name = slash == std::string_view::npos ? key : key.substr(slash + 1);
    return name.find('.') == std::string_view::npos ? "application/octet-stream" : "text/html";
}

} // namespace

std::string percent_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must be present: "%41" becomes "A", while "%zz" or a "%4" at the end is kept
        // as it stands.
        int hi = text[i] == '%' && i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
        int lo = hi >= 0 ? hex_value(text[i + 2]) : -1;
        if (hi >= 0 && lo >= 0) {
            bytes.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            bytes.push_back(text[i]);
        }
    }
    // Checked only once all escapes are joined, since one character may span several: "%C3%A9" is
    // two bytes forming "é".
    return support::utf8::to_valid_utf8(bytes);
}

std::string asset_key_for_path(std::string_view raw_path) {
    if (raw_path.ends_with('/')) raw_path.remove_suffix(1);
    std::string path = percent_decode(raw_path);
    if (path.empty()) return "/index.html";
    return path.starts_with('/') ? path : "/" + path;
}

std::string asset_mime_type(std::string_view key, std::string_view body) {
    if (!ends_with(key, ".svg"))
        if (auto sniffed = sniff_mime(body)) return *sniffed;
    return mime_by_extension(key);
}

AssetAnswer resolve_asset(std::string_view raw_path, const AssetLoader& load) {
    const std::string key = asset_key_for_path(raw_path);
    std::optional<std::string> body;
    std::string served;
    // An empty file still counts as found; only an empty optional moves on to the next candidate.
    for (const std::string& candidate : {key, key + ".html", key + "/index.html"}) {
        if ((body = load(candidate))) {
            served = candidate;
            break;
        }
    }
    if (!body) {
        support::log::get("quillmoor_lib::shell::assets")
            ->debug("Asset `{}` not found; fallback to index.html", key.substr(1));
        served = "/index.html";
        body = load(served);
    }
    if (!body) return AssetAnswer{500, served, "text/plain", "Interface not available"};
    if (ends_with(served, ".html")) *body = support::utf8::to_valid_utf8(*body);
    // Worked out before the body is moved into the answer, because sniffing reads its bytes.
    std::string mime = asset_mime_type(served, *body);
    return AssetAnswer{200, served, std::move(mime), std::move(*body)};
}

} // namespace quillmoor::shell
