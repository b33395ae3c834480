/*
 * Turns parsed JSON into the Graph records, turns a DriveItem into the change the sync works with,
 * and builds two request bodies. Each decode first checks that it was given an object, then takes
 * the members by key and leaves with the first error it meets. ChildrenPage::read is the
 * exception: it has no error to return and passes over what does not fit.
 */
#include "cloud/graph/records.hpp"

#include <limits>

#include "cloud/rfc3339.hpp"
#include "support/error.hpp"

namespace quillmoor::cloud::graph_api {

namespace json = support::json;
using json::field;
using OptText = std::optional<std::string>;

namespace {

// A facet without fields: any object counts, null or absence does not.
DecodeResult<bool> empty_facet(const Json& v, std::string_view key) {
    auto it = v.find(key);
    if (it == v.end() || it->is_null()) return false;
    // A value such as `"folder": true` is an error, not an absent facet, so it fails the whole
    // item.
    if (!it->is_object()) return std::unexpected(json::invalid_type(*it, "struct"));
    return true;
}

// The item's path from the account root. The root itself is named "root"
// and has no parent path: its own name must not make it a folder "/root"
// inside itself.
std::string path_of(const std::optional<ParentRef>& parent_reference, std::string_view name, bool root) {
    if (root) return "/";
    // Stays empty when there is no parent path or no ":/" in it, which places the item directly
    // under the root.
    std::string_view parent;
    if (parent_reference && parent_reference->path) {
        auto marker = parent_reference->path->find(":/");
        // Keeps what follows the first colon, slash included. "/drive/root:/Docs" has its marker
        // at 11, so the parent is "/Docs" and "a.txt" becomes "/Docs/a.txt". "/drive/root:" has no
        // marker and gives "/a.txt".
        if (marker != std::string::npos) parent = std::string_view(*parent_reference->path).substr(marker + 1);
    }
    std::string path;
    path.reserve(parent.size() + 1 + name.size());
    path.append(parent).append("/").append(name);
    return path;
}

} // namespace

DecodeResult<FileInfo> FileInfo::decode(const Json& v) {
    TRY(json::expect_object(v, "struct FileInfo"));
    return FileInfo{TRY(field<OptText>(v, "mimeType"))};
}

DecodeResult<ParentRef> ParentRef::decode(const Json& v) {
    TRY(json::expect_object(v, "struct ParentRef"));
    return ParentRef{TRY(field<OptText>(v, "path"))};
}

DecodeResult<DriveItem> DriveItem::decode(const Json& v) {
    TRY(json::expect_object(v, "struct DriveItem"));
    DriveItem item;
    item.id = TRY(field<std::string>(v, "id"));
    item.name = TRY(field<OptText>(v, "name"));
    item.size = TRY(field<std::optional<std::uint64_t>>(v, "size"));
    item.last_modified_date_time = TRY(field<OptText>(v, "lastModifiedDateTime"));
    item.file = TRY(field<std::optional<FileInfo>>(v, "file"));
    item.folder = TRY(empty_facet(v, "folder"));
    item.deleted = TRY(empty_facet(v, "deleted"));
    item.root = TRY(empty_facet(v, "root"));
    item.parent_reference = TRY(field<std::optional<ParentRef>>(v, "parentReference"));
    return item;
}

// Copies the item and converts the copy, so the rules of the conversion stand only in the rvalue
// form.
models::change_item::ChangeItem DriveItem::to_change_item() const& { return DriveItem(*this).to_change_item(); }

// A page holds thousands of items, each read once: their strings move into
// the change rather than being copied.
models::change_item::ChangeItem DriveItem::to_change_item() && {
    models::change_item::ChangeItem change;
    change.remote_id = std::move(id);
    change.name = std::move(name).value_or("");
    // Takes the name from the change, since the item's own has been moved out by now; the two
    // lines cannot be swapped. An item without a name under "/Docs" gets the path "/Docs/".
    change.path = path_of(parent_reference, change.name, root);
    if (file) change.mime_type = std::move(file->mime_type);
    if (size) {
        constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        // Sizes above the signed range are held at its top: 9223372036854775808 becomes
        // 9223372036854775807, where a bare cast would give a negative size. An item without a
        // size leaves the change's default in place.
        change.size = static_cast<std::int64_t>(*size > largest ? largest : *size);
    }
    if (last_modified_date_time) change.modified_at = parse_rfc3339(*last_modified_date_time);
    change.is_folder = folder;
    change.deleted = deleted;
    return change;
}

DecodeResult<MeResponse> MeResponse::decode(const Json& v) {
    TRY(json::expect_object(v, "struct MeResponse"));
    MeResponse me;
    me.id = TRY(field<std::string>(v, "id"));
    me.display_name = TRY(field<std::string>(v, "displayName"));
    me.user_principal_name = TRY(field<OptText>(v, "userPrincipalName"));
    return me;
}

DecodeResult<DeltaResponse> DeltaResponse::decode(const Json& v) {
    TRY(json::expect_object(v, "struct DeltaResponse"));
    DeltaResponse page;
    // The elements are decoded as part of this field, so one bad item refuses the whole page,
    // unlike in ChildrenPage::read.
    page.value = TRY(field<std::vector<DriveItem>>(v, "value"));
    page.next_link = TRY(field<OptText>(v, "@odata.nextLink"));
    page.delta_link = TRY(field<OptText>(v, "@odata.deltaLink"));
    return page;
}

DecodeResult<DriveItemSearchResponse> DriveItemSearchResponse::decode(const Json& v) {
    TRY(json::expect_object(v, "struct DriveItemSearchResponse"));
    DriveItemSearchResponse page;
    page.value = TRY(field<std::vector<DriveItem>>(v, "value"));
    page.next_link = TRY(field<OptText>(v, "@odata.nextLink"));
    return page;
}

ChildrenPage ChildrenPage::read(const Json& v) {
    ChildrenPage page;
    // A root that is no object gives an empty page without a next link, the same answer as for an
    // empty listing.
    if (!v.is_object()) return page;
    if (auto value = v.find("value"); value != v.end() && value->is_array())
        for (const auto& element : *value)
            if (auto item = DriveItem::decode(element)) page.items.push_back(*std::move(item));
    // A next link that is null or of another type counts as absent, so the listing ends with this
    // page.
    if (auto next = v.find("@odata.nextLink"); next != v.end() && next->is_string())
        page.next_link = next->get<std::string>();
    return page;
}

DecodeResult<UploadSession> UploadSession::decode(const Json& v) {
    TRY(json::expect_object(v, "struct UploadSession"));
    UploadSession session;
    session.upload_url = TRY(field<std::string>(v, "uploadUrl"));
    session.expiration_date_time = TRY(field<OptText>(v, "expirationDateTime"));
    return session;
}

DecodeResult<GraphError> GraphError::decode(const Json& v) {
    TRY(json::expect_object(v, "struct GraphError"));
    // The inner object is taken out as plain JSON and checked by itself, so that a wrong type
    // there is reported against GraphErrorDetail and not GraphError.
    auto detail = TRY(field<Json>(v, "error"));
    TRY(json::expect_object(detail, "struct GraphErrorDetail"));
    GraphError error;
    error.message = TRY(field<std::string>(detail, "message"));
    return error;
}

Json upload_session_body(bool fail_if_exists) {
    // A braced pair led by a string becomes an object member, which is why the braces nest this
    // deep.
    return Json{{"item", {{"@microsoft.graph.conflictBehavior", fail_if_exists ? "fail" : "replace"}}}};
}

Json item_update_body(const std::optional<std::string>& new_parent_id, const std::optional<std::string>& new_name) {
    // Starts as an object because a default Json is null: with neither argument the body is `{}`.
    // An argument that is given but empty is still written, as an empty string.
    Json body = Json::object();
    if (new_name) body["name"] = *new_name;
    if (new_parent_id) body["parentReference"] = Json{{"id", *new_parent_id}};
    return body;
}

} // namespace quillmoor::cloud::graph_api
