/*
 * Turns parsed Dropbox reply values into typed records. A decode first insists on a JSON object,
 * then reads its fields in turn; TRY leaves at the first failure, so the order of the reads
 * decides which error is reported. Nested records are reached through field, as when
 * SearchV2Response reads its matches and those their metadata. Repeated members are not looked for
 * here: decode_body refuses them while parsing, before a decode runs. The page readers promise the
 * same messages, so a changed order or key here has to be matched there.
 */
#include "cloud/dropbox/records.hpp"

#include <array>

#include "support/error.hpp"

namespace quillmoor::cloud::dropbox_api {

namespace json = support::json;
using json::field;
using OptText = std::optional<std::string>;

// Does not look at ".tag", so the same decoder serves a listed entry and the metadata of a
// CopyResponse.
DecodeResult<DropboxFileMetadata> DropboxFileMetadata::decode(const Json& v) {
    TRY(json::expect_object(v, "struct DropboxFileMetadata"));
    DropboxFileMetadata m;
    m.id = TRY(field<std::string>(v, "id"));
    m.name = TRY(field<std::string>(v, "name"));
    m.path_lower = TRY(field<OptText>(v, "path_lower"));
    m.path_display = TRY(field<OptText>(v, "path_display"));
    m.size = TRY(field<std::uint64_t>(v, "size"));
    m.client_modified = TRY(field<std::string>(v, "client_modified"));
    m.server_modified = TRY(field<std::string>(v, "server_modified"));
    return m;
}

DecodeResult<DropboxFolderMetadata> DropboxFolderMetadata::decode(const Json& v) {
    TRY(json::expect_object(v, "struct DropboxFolderMetadata"));
    DropboxFolderMetadata m;
    m.id = TRY(field<std::string>(v, "id"));
    m.name = TRY(field<std::string>(v, "name"));
    m.path_lower = TRY(field<OptText>(v, "path_lower"));
    m.path_display = TRY(field<OptText>(v, "path_display"));
    return m;
}

// Reads no id: a deletion is known by its name and, where given, its paths.
DecodeResult<DropboxDeletedMetadata> DropboxDeletedMetadata::decode(const Json& v) {
    TRY(json::expect_object(v, "struct DropboxDeletedMetadata"));
    DropboxDeletedMetadata m;
    m.name = TRY(field<std::string>(v, "name"));
    m.path_lower = TRY(field<OptText>(v, "path_lower"));
    m.path_display = TRY(field<OptText>(v, "path_display"));
    return m;
}

DecodeResult<DropboxEntry> DropboxEntry::decode(const Json& v) {
    // The positions are the case numbers of the switch below: "file" is 0, "folder" 1, "deleted"
    // 2. A tag added here without its own case would be decoded as a deletion.
    static constexpr std::array<std::string_view, 3> TAGS{"file", "folder", "deleted"};
    TRY(json::expect_object(v, "internally tagged enum DropboxEntry"));
    auto tag = v.find(".tag");
    if (tag == v.end()) return std::unexpected(json::missing_field(".tag"));
    auto index = TRY(json::variant_index(*tag, TAGS));
    DropboxEntry entry;
    switch (index) {
    // The tag lies beside the fields in one object, so v itself is handed on, not a member of it.
    case 0: entry.metadata = TRY(DropboxFileMetadata::decode(v)); break;
    case 1: entry.metadata = TRY(DropboxFolderMetadata::decode(v)); break;
    default: entry.metadata = TRY(DropboxDeletedMetadata::decode(v)); break;
    }
    return entry;
}

DecodeResult<DropboxListFolderResult> DropboxListFolderResult::decode(const Json& v) {
    TRY(json::expect_object(v, "struct DropboxListFolderResult"));
    DropboxListFolderResult page;
    // One entry that fails to decode fails the page, leaving no cursor to go on from.
    page.entries = TRY(field<std::vector<DropboxEntry>>(v, "entries"));
    page.cursor = TRY(field<std::string>(v, "cursor"));
    page.has_more = TRY(field<bool>(v, "has_more"));
    return page;
}

DecodeResult<CopyResponse> CopyResponse::decode(const Json& v) {
    TRY(json::expect_object(v, "struct CopyResponse"));
    // Read as a file whatever its tag: metadata without a size or the two modified times fails.
    return CopyResponse{TRY(field<DropboxFileMetadata>(v, "metadata"))};
}

DecodeResult<CreateFolderResponse> CreateFolderResponse::decode(const Json& v) {
    TRY(json::expect_object(v, "struct CreateFolderResponse"));
    return CreateFolderResponse{TRY(field<DropboxFolderMetadata>(v, "metadata"))};
}

DecodeResult<DropboxFileMetadataSearch> DropboxFileMetadataSearch::decode(const Json& v) {
    TRY(json::expect_object(v, "struct DropboxFileMetadataSearch"));
    DropboxFileMetadataSearch m;
    // The tag is kept as text and is the one required field, so a kind other than file, folder or
    // deleted still decodes.
    m.tag = TRY(field<std::string>(v, ".tag"));
    m.name = TRY(field<OptText>(v, "name"));
    m.id = TRY(field<OptText>(v, "id"));
    m.path_display = TRY(field<OptText>(v, "path_display"));
    m.path_lower = TRY(field<OptText>(v, "path_lower"));
    m.size = TRY(field<std::optional<std::uint64_t>>(v, "size"));
    m.server_modified = TRY(field<OptText>(v, "server_modified"));
    return m;
}

DecodeResult<MetadataV2Wrapper> MetadataV2Wrapper::decode(const Json& v) {
    TRY(json::expect_object(v, "struct MetadataV2Wrapper"));
    return MetadataV2Wrapper{TRY(field<DropboxFileMetadataSearch>(v, "metadata"))};
}

DecodeResult<MatchTypeTag> MatchTypeTag::decode(const Json& v) {
    TRY(json::expect_object(v, "struct MatchTypeTag"));
    return MatchTypeTag{TRY(field<std::string>(v, ".tag"))};
}

DecodeResult<HighlightSpan> HighlightSpan::decode(const Json& v) {
    TRY(json::expect_object(v, "struct HighlightSpan"));
    HighlightSpan span;
    span.highlight_str = TRY(field<std::string>(v, "highlight_str"));
    span.is_highlighted = TRY(field<bool>(v, "is_highlighted"));
    return span;
}

DecodeResult<SearchMatchV2> SearchMatchV2::decode(const Json& v) {
    TRY(json::expect_object(v, "struct SearchMatchV2"));
    SearchMatchV2 match;
    match.metadata = TRY(field<MetadataV2Wrapper>(v, "metadata"));
    // This and the spans may be absent, but one that is present and malformed still fails the
    // match, and with it the page.
    match.match_type = TRY(field<std::optional<MatchTypeTag>>(v, "match_type"));
    match.highlight_spans = TRY(field<std::optional<std::vector<HighlightSpan>>>(v, "highlight_spans"));
    return match;
}

DecodeResult<SearchV2Response> SearchV2Response::decode(const Json& v) {
    TRY(json::expect_object(v, "struct SearchV2Response"));
    SearchV2Response page;
    page.matches = TRY(field<std::vector<SearchMatchV2>>(v, "matches"));
    page.has_more = TRY(field<bool>(v, "has_more"));
    // Optional here, unlike in a folder listing: a page with has_more true and no cursor decodes,
    // so whoever asks for the next page must check both.
    page.cursor = TRY(field<OptText>(v, "cursor"));
    return page;
}

DecodeResult<DropboxName> DropboxName::decode(const Json& v) {
    TRY(json::expect_object(v, "struct DropboxName"));
    return DropboxName{TRY(field<std::string>(v, "display_name"))};
}

DecodeResult<DropboxUserInfo> DropboxUserInfo::decode(const Json& v) {
    TRY(json::expect_object(v, "struct DropboxUserInfo"));
    DropboxUserInfo user;
    user.account_id = TRY(field<std::string>(v, "account_id"));
    user.name = TRY(field<DropboxName>(v, "name"));
    user.email = TRY(field<std::string>(v, "email"));
    return user;
}

DecodeResult<DropboxError> DropboxError::decode(const Json& v) {
    TRY(json::expect_object(v, "struct DropboxError"));
    DropboxError error;
    error.error_summary = TRY(field<std::string>(v, "error_summary"));
    // Kept as raw JSON, so its inner shape is not checked; a body without error_summary has
    // already failed above.
    error.error = TRY(field<std::optional<Json>>(v, "error"));
    return error;
}

} // namespace quillmoor::cloud::dropbox_api
