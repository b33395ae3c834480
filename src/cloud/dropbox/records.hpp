#pragma once

// The records in which Dropbox API v2 replies are read. Keys are matched
// exactly, unlisted keys skipped, a listed key given twice, a missing
// required key or a value of the wrong type fails the whole record.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "models/change_item.hpp"
#include "support/json.hpp"

namespace quillmoor::cloud::dropbox_api {

using support::json::DecodeResult;
using support::json::Json;

struct DropboxFileMetadata {
    std::string id;
    std::string name;
    std::optional<std::string> path_lower;
    std::optional<std::string> path_display;
    std::uint64_t size = 0;
    std::string client_modified;
    std::string server_modified;
    static DecodeResult<DropboxFileMetadata> decode(const Json& value);
};

struct DropboxFolderMetadata {
    std::string id;
    std::string name;
    std::optional<std::string> path_lower;
    std::optional<std::string> path_display;
    static DecodeResult<DropboxFolderMetadata> decode(const Json& value);
};

struct DropboxDeletedMetadata {
    std::string name;
    std::optional<std::string> path_lower;
    std::optional<std::string> path_display;
    static DecodeResult<DropboxDeletedMetadata> decode(const Json& value);
};

// The fields of a listed entry that a record or a change is made of, as
// views into text read elsewhere: an entry read straight out of a page
// becomes its change without the strings of a record between.
struct EntryFields {
    enum class Kind { File, Folder, Deleted };
    Kind kind = Kind::File;
    std::string_view id; // files and folders
    std::string_view name;
    std::optional<std::string_view> path_lower;
    std::optional<std::string_view> path_display;
    std::uint64_t size = 0;           // files
    std::string_view client_modified; // files
    std::string_view server_modified; // files
};

// One remote change; never fails.
models::change_item::ChangeItem change_of(const EntryFields& entry);

// One listed entry, chosen by its ".tag": "file", "folder" or "deleted".
struct DropboxEntry {
    std::variant<DropboxFileMetadata, DropboxFolderMetadata, DropboxDeletedMetadata> metadata;
    static DecodeResult<DropboxEntry> decode(const Json& value);

    // One remote change; never fails.
    models::change_item::ChangeItem to_change_item() const;
};

// One page of a folder listing.
struct DropboxListFolderResult {
    std::vector<DropboxEntry> entries;
    std::string cursor;
    bool has_more = false;
    static DecodeResult<DropboxListFolderResult> decode(const Json& value);
};

struct CopyResponse {
    DropboxFileMetadata metadata;
    static DecodeResult<CopyResponse> decode(const Json& value);
};

struct CreateFolderResponse {
    DropboxFolderMetadata metadata;
    static DecodeResult<CreateFolderResponse> decode(const Json& value);
};

struct DropboxFileMetadataSearch {
    std::string tag;
    std::optional<std::string> name;
    std::optional<std::string> id;
    std::optional<std::string> path_display;
    std::optional<std::string> path_lower;
    std::optional<std::uint64_t> size;
    std::optional<std::string> server_modified;
    static DecodeResult<DropboxFileMetadataSearch> decode(const Json& value);
};

struct MetadataV2Wrapper {
    DropboxFileMetadataSearch metadata;
    static DecodeResult<MetadataV2Wrapper> decode(const Json& value);
};

struct MatchTypeTag {
    std::string tag;
    static DecodeResult<MatchTypeTag> decode(const Json& value);
};

struct HighlightSpan {
    std::string highlight_str;
    bool is_highlighted = false;
    static DecodeResult<HighlightSpan> decode(const Json& value);
};

struct SearchMatchV2 {
    MetadataV2Wrapper metadata;
    std::optional<MatchTypeTag> match_type;
    std::optional<std::vector<HighlightSpan>> highlight_spans;
    static DecodeResult<SearchMatchV2> decode(const Json& value);
};

struct SearchV2Response {
    std::vector<SearchMatchV2> matches;
    bool has_more = false;
    std::optional<std::string> cursor;
    static DecodeResult<SearchV2Response> decode(const Json& value);
};

struct DropboxName {
    std::string display_name;
    static DecodeResult<DropboxName> decode(const Json& value);
};

struct DropboxUserInfo {
    std::string account_id;
    DropboxName name;
    std::string email;
    static DecodeResult<DropboxUserInfo> decode(const Json& value);
};

// The body of a failed call.
struct DropboxError {
    std::string error_summary;
    std::optional<Json> error;
    static DecodeResult<DropboxError> decode(const Json& value);
};

// Reads a reply body as one record: one JSON value, no member given twice
// ("duplicate field `x`").
template <class T> DecodeResult<T> decode_body(std::string_view body) {
    auto parsed = support::json::parse_strict(body);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    return T::decode(*parsed);
}

} // namespace quillmoor::cloud::dropbox_api
