#pragma once

// What a WebDAV server was found to support, probed once per source and
// stored as JSON in webdav_source_state.capabilities.

#include <optional>
#include <string_view>

#include "support/json.hpp"

namespace quillmoor::network::webdav::capabilities {

// Each flag true, false, or unknown when the probe could not tell.
struct WebDavCapabilities {
    // Folders carry an ETag that changes when their contents change.
    std::optional<bool> collection_etags;
    // The server answers PROPFIND with Depth "infinity".
    std::optional<bool> depth_infinity;

    bool operator==(const WebDavCapabilities&) const = default;

    // An object read key by key (missing keys unknown, other keys skipped,
    // a repeated key refused) or an array of exactly the two values.
    static support::json::DecodeResult<WebDavCapabilities> from_json_text(std::string_view text);
    // As stored: text that cannot be read leaves both flags unknown.
    static WebDavCapabilities from_stored_text(std::string_view text);
};

// {"collection_etags", "depth_infinity"}, both always present, null for unknown.
void to_json(support::json::OrderedJson& j, const WebDavCapabilities& capabilities);

} // namespace quillmoor::network::webdav::capabilities
