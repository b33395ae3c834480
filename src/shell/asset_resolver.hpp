#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillmoor::shell {

// Gives the decoded bytes stored under a key ("/index.html"), or nothing.
using AssetLoader = std::function<std::optional<std::string>(std::string_view key)>;

// The answer to one request for an interface file.
struct AssetAnswer {
    int status = 200;
    std::string key; // the key finally served
    std::string mime;
    std::string body;
};

// Percent-decodes `text`; byte sequences that are not UTF-8 become U+FFFD.
std::string percent_decode(std::string_view text);

// The lookup key of a request path: one trailing "/" dropped, percent-decoded,
// empty meaning "/index.html".
std::string asset_key_for_path(std::string_view raw_path);

// The content type of a served file: PNG, WOFF2 and a few other formats are
// recognised from their bytes (except for ".svg"), otherwise by extension.
std::string asset_mime_type(std::string_view key, std::string_view body);

// Answers one request path: the key itself, then key + ".html", key +
// "/index.html" and finally "/index.html", so the interface's own router sees
// unknown routes; 500 when not even the entry page can be produced.
AssetAnswer resolve_asset(std::string_view raw_path, const AssetLoader& load);

} // namespace quillmoor::shell
