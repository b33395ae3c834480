#pragma once

// The records in which Microsoft Graph v1.0 replies are read, and the two
// bodies written to it. Keys are matched exactly, unlisted keys skipped;
// a missing required key, a key given twice or a value of the wrong type
// fails the record.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/change_item.hpp"
#include "support/json.hpp"

namespace quillmoor::cloud::graph_api {

using support::json::DecodeResult;
using support::json::Json;

struct FileInfo {
    std::optional<std::string> mime_type;
    static DecodeResult<FileInfo> decode(const Json& value);
};

struct ParentRef {
    std::optional<std::string> path;
    static DecodeResult<ParentRef> decode(const Json& value);
};

struct DriveItem {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::uint64_t> size;
    std::optional<std::string> last_modified_date_time;
    std::optional<FileInfo> file;
    bool folder = false;  // the folder facet is present
    bool deleted = false; // the deleted facet is present
    bool root = false;    // the root facet: the item is the drive's own root
    std::optional<ParentRef> parent_reference;
    static DecodeResult<DriveItem> decode(const Json& value);

    // One remote change; never fails. The rvalue form moves the strings over.
    models::change_item::ChangeItem to_change_item() const&;
    models::change_item::ChangeItem to_change_item() &&;
};

struct MeResponse {
    std::string id;
    std::string display_name;
    std::optional<std::string> user_principal_name;
    static DecodeResult<MeResponse> decode(const Json& value);
};

// One page of a delta listing; every element must be a DriveItem.
struct DeltaResponse {
    std::vector<DriveItem> value;
    std::optional<std::string> next_link;
    std::optional<std::string> delta_link;
    static DecodeResult<DeltaResponse> decode(const Json& value);
};

struct DriveItemSearchResponse {
    std::vector<DriveItem> value;
    std::optional<std::string> next_link;
    static DecodeResult<DriveItemSearchResponse> decode(const Json& value);
};

// A children page, read leniently: elements that are no DriveItem are
// dropped, a "value" that is no array gives nothing.
struct ChildrenPage {
    std::vector<DriveItem> items;
    std::optional<std::string> next_link;
    static ChildrenPage read(const Json& value);
};

struct UploadSession {
    std::string upload_url;
    std::optional<std::string> expiration_date_time;
    static DecodeResult<UploadSession> decode(const Json& value);
};

// The body of a failed call: {"error": {"code", "message"}}, only the message kept.
struct GraphError {
    std::string message;
    static DecodeResult<GraphError> decode(const Json& value);
};

// {"item": {"@microsoft.graph.conflictBehavior": "fail" | "replace"}}.
Json upload_session_body(bool fail_if_exists);

// The item-update body: "name" and "parentReference": {"id"} when given.
Json item_update_body(const std::optional<std::string>& new_parent_id, const std::optional<std::string>& new_name);

// Reads a reply body as one record; a member given twice is refused.
template <class T> DecodeResult<T> decode_body(std::string_view body) {
    auto parsed = support::json::parse_strict(body);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    return T::decode(*parsed);
}

} // namespace quillmoor::cloud::graph_api
