/*
 * Carries out the drive contract on Dropbox. A single stateless provider handles what needs no
 * open drive, such as sign-in, token refresh and revocation, and opens a drive for an access
 * token. That drive turns its operations into calls on one client and maps the answers to the
 * shared drive types. Requests that act on an existing item name it by id where they can, while
 * destinations are paths built from a folder and a name. Change paging is the one stateful part:
 * successive calls share a prefetcher, which is told after each page whether another follows.
 */
#include "cloud/dropbox/drive.hpp"

#include <algorithm>
#include <iterator>

#include "cloud/api_support.hpp"
#include "cloud/drive/local_file.hpp"
#include "cloud/drive/page_prefetch.hpp"
#include "cloud/dropbox/client.hpp"
#include "cloud/dropbox/mime.hpp"
#include "cloud/oauth/config.hpp"
#include "cloud/rfc3339.hpp"
#include "support/error.hpp"
#include "support/log.hpp"

namespace quillmoor::cloud::dropbox_api {

namespace {

using drive::Entry;
using drive::FolderLookup;
using drive::ItemRef;
using drive::PlacedItem;
using drive::Step;
using drive::Stepped;
using types::CloudErrorKind;

constexpr const char* DROPBOX_DRIVE_LOG = "quillmoor_lib::cloud::dropbox_api";
// The same endpoint in two forms: with the leading slash for sending the request, without it for
// naming the call to the error mapping.
constexpr std::string_view GET_METADATA_PATH = "/files/get_metadata";
constexpr std::string_view GET_METADATA_NAME = "files/get_metadata";
constexpr std::string_view REVOKE_PATH = "/auth/token/revoke";
// Upper bound on the page size asked of a search; a smaller result limit lowers it further.
constexpr std::uint64_t SEARCH_PAGE = 100;
// The largest file Dropbox takes in one request.
constexpr std::uint64_t UPLOAD_LIMIT = 150ull * 1024 * 1024;

// Where something is placed: the path, or the id when no path is known
// (Dropbox takes "id:…" wherever it takes a path, but not as a folder to
// join a name to).
std::string address(const ItemRef& item) {
    // An id that merely stands for the root is not sent as an address; such an item falls through
    // to its empty path. An item with a path always answers with that path, even when it has an id
    // too.
    if (item.path.empty() && item.id && !drive::is_root_ref(*item.id)) return *item.id;
    return item.path;
}

// The item an operation acts on (deleted, moved, copied, renamed, read):
// its id when it has a Dropbox one, so that the request names that file and
// no other, whatever its catalogued path says; else its path.
std::string item_address(const ItemRef& item) {
    // Only ids with the "id:" prefix count. An item holding some other id is addressed by its
    // path, or by the fallback in address().
    if (item.id && item.id->starts_with("id:")) return *item.id;
    return address(item);
}

// The path an item's new place is worked out from: its own when known.
std::string path_of(const ItemRef& item) { return item.path.empty() ? address(item) : item.path; }

// The root is handled apart so that the result has exactly one leading slash: "a.txt" in the root
// gives "/a.txt", and in "/Docs" it gives "/Docs/a.txt".
std::string child_path(const std::string& parent, const std::string& name) {
    return drive::is_root_ref(parent) ? "/" + name : parent + "/" + name;
}

// Prefers the path in its display casing, then the lower-cased one, and falls back to the bare
// name when the entry carries neither.
template <class Metadata> std::string listed_path(const Metadata& m) {
    return m.path_display.value_or(m.path_lower.value_or(m.name));
}

// Turns a listed record into a drive entry. Folders get no size, and a deleted record gives none,
// so callers must skip empty results.
std::optional<Entry> entry_of(const DropboxEntry& entry) {
    if (auto* file = std::get_if<DropboxFileMetadata>(&entry.metadata))
        return Entry{ItemRef{listed_path(*file), file->id}, file->name, false, file->size};
    if (auto* folder = std::get_if<DropboxFolderMetadata>(&entry.metadata))
        return Entry{ItemRef{listed_path(*folder), folder->id}, folder->name, true, std::nullopt};
    return std::nullopt;
}

// Describes a file as it now stands on Dropbox. requested_path stands in only when the answer has
// no display path, so pass the path that was sent in the request. The modification time is the
// client's, and the MIME type is guessed from the name.
PlacedItem placed_file(const DropboxFileMetadata& file, const std::string& requested_path) {
    PlacedItem placed;
    placed.id = file.id;
    placed.name = file.name;
    placed.path = file.path_display ? *file.path_display : requested_path;
    placed.size = file.size;
    placed.modified_at = parse_rfc3339(file.client_modified);
    placed.mime_type = guess_mime_type(file.name);
    return placed;
}

// The same for an answer that may be a file or a folder. A deleted record matches neither branch
// and yields an item with nothing filled in.
PlacedItem placed_entry(const DropboxEntry& entry, const std::string& requested_path) {
    if (auto* file = std::get_if<DropboxFileMetadata>(&entry.metadata)) return placed_file(*file, requested_path);
    PlacedItem placed;
    if (auto* folder = std::get_if<DropboxFolderMetadata>(&entry.metadata)) {
        placed.id = folder->id;
        placed.name = folder->name;
        placed.path = folder->path_display.value_or(requested_path);
    }
    return placed;
}

// get_metadata's answer by status; a not_found 409 gives none.
Result<std::optional<http::Response>> metadata_answer(const http::Response& answer) {
    // Three outcomes leave here: an answer to read, an empty optional for "nothing at that path",
    // and an error. Callers must test the Result first and the optional second.
    if (answer.status == 200) return std::optional<http::Response>(answer);
    if (answer.status == 429) return std::unexpected(CloudError::rate_limited(std::nullopt));
    // A 409 covers several endpoint errors, so the body decides: only one that mentions not_found
    // means absence, and the others go on to the error mapping below.
    if (answer.status == 409 && api::body_text(answer).find("not_found") != std::string::npos)
        return std::optional<http::Response>();
    return std::unexpected(DropboxClient::map_error_response_for(answer, GET_METADATA_NAME));
}

// Looks up one path. A request that got no answer becomes a network error here; whatever Dropbox
// did answer is sorted by metadata_answer.
asio::awaitable<Result<std::optional<http::Response>>> get_metadata(const DropboxClient& client,
                                                                    const std::string& path) {
    std::string body = support::json::OrderedJson{{"path", path}}.dump();
    auto sent = co_await client.rpc(GET_METADATA_PATH, std::move(body));
    if (!sent) co_return std::unexpected(api::network_error(sent.error()));
    co_return metadata_answer(*sent);
}

// Maps a search hit, filling gaps with defaults since most of its metadata is optional: the path
// falls back from display to lower-cased to "/unknown", and a missing size or unreadable time
// becomes 0.
drive::SearchMatch match_of(const SearchMatchV2& match) {
    const auto& metadata = match.metadata.metadata;
    drive::SearchMatch found;
    found.path = metadata.path_display.value_or(metadata.path_lower.value_or("/unknown"));
    found.id = metadata.id;
    // True when the name matched, alone or together with the content. A hit without a match type,
    // or with another tag, counts as not matched by name.
    found.name_matched =
        match.match_type && (match.match_type->tag == "filename" || match.match_type->tag == "filename_and_content");
    if (metadata.server_modified) found.modified_at = parse_rfc3339(*metadata.server_modified).value_or(0);
    found.size = metadata.size.value_or(0);
    return found;
}

// One change page's answer. The client comes as a copy: a page fetched
// ahead may still be in flight when its drive is gone.
asio::awaitable<Result<http::Response>> fetch_changes(DropboxClient client, std::optional<std::string> cursor,
                                                      std::stop_token stop) {
    co_return co_await client.change_answer(std::move(cursor), std::move(stop));
}

class DropboxDrive final : public drive::Drive {
public:
    explicit DropboxDrive(std::string access_token) : m_client(std::move(access_token)) {}

    asio::awaitable<Result<types::UserInfo>> identity() const override {
        CO_TRY_ASSIGN(auto account, co_await m_client.get_current_account());
        co_return types::UserInfo{account.account_id, account.name.display_name, account.email};
    }

    // Pages through list_folder of the whole account and its cursor.
    // Each page's cursor is asked for as soon as the page arrives, while
    // the page is read and written.
    asio::awaitable<Result<drive::ChangePage>> change_page(std::optional<std::string> position,
                                                           std::stop_token cancel) const override {
        // The position is none for the first page and the previous page's cursor afterwards.
        // peek_next_cursor lets the prefetcher find the following cursor in the raw body before
        // the page is fully read below.
        CO_TRY_ASSIGN(auto answer, co_await m_ahead.answer(position, change_fetch(), peek_next_cursor, cancel));
        auto read = DropboxClient::read_changes(answer, position.has_value(), cancel);
        // Runs before the error return on the next line, so that a page which failed to read also
        // reports "no next page" to the prefetcher, just as the last page does.
        m_ahead.confirm(read && read->has_more ? std::optional<std::string>(read->cursor) : std::nullopt);
        CO_TRY_ASSIGN(auto page, std::move(read));
        drive::ChangePage out;
        out.changes = std::move(page.changes);
        // Copied rather than moved, because on the last page the same cursor is also handed over
        // as the final token two lines down.
        out.position = page.cursor;
        out.last = !page.has_more;
        if (out.last) out.final_token = std::move(page.cursor);
        co_return out;
    }

    // A cursor Dropbox no longer knows answers 409.
    bool position_expired(const CloudError& error) const override {
        // The status alone decides, so any API error with 409 counts as an expired cursor,
        // whatever its message says.
        return error.kind == CloudErrorKind::Api && error.status == 409;
    }
    std::string_view position_name() const override { return "Cursor"; }

    asio::awaitable<Stepped<drive::ListPage>> list_page(ItemRef folder,
                                                        std::optional<std::string> cursor) const override {
        Result<DropboxListFolderResult> page;
        if (cursor)
            page = co_await m_client.list_folder_continue(std::move(*cursor));
        else
            page = co_await m_client.list_folder(address(folder), false);
        // Moving the string out of the cursor leaves the optional engaged, so this test still
        // tells a failed continuation from a failed first call.
        if (!page) co_return std::unexpected(drive::Failure(page.error(), cursor ? Step::NextPage : Step::Call));
        drive::ListPage out;
        // Deleted records have no drive entry and are dropped here, so a page can hold fewer
        // entries than Dropbox sent, or none, and still have a cursor.
        for (const auto& entry : page->entries)
            if (auto listed = entry_of(entry)) out.entries.push_back(std::move(*listed));
        // The cursor is passed on only while more pages follow; its absence is how the caller
        // learns that the listing is complete.
        if (page->has_more) out.cursor = std::move(page->cursor);
        co_return out;
    }

    asio::awaitable<Result<std::optional<drive::FileStat>>> stat_child(ItemRef folder,
                                                                       std::string name) const override {
        CO_TRY_ASSIGN(auto answer, co_await get_metadata(m_client, child_path(address(folder), name)));
        if (!answer) co_return std::optional<drive::FileStat>();
        // Dropbox answers for files and folders alike. Whatever does not decode as a file, such as
        // a folder without a size, still occupies the name, so it is reported as a default
        // FileStat and not as absent.
        auto file = decode_body<DropboxFileMetadata>(answer->body);
        if (!file) {
            support::log::get(DROPBOX_DRIVE_LOG)->debug("entry exists but is not file-shaped: {}", file.error());
            co_return std::optional<drive::FileStat>(drive::FileStat{});
        }
        co_return std::optional<drive::FileStat>(
            drive::FileStat{file->size, parse_rfc3339(file->client_modified).value_or(0)});
    }

    asio::awaitable<Stepped<FolderLookup>> find_folder(ItemRef parent, std::string name) const override {
        std::string path = child_path(address(parent), name);
        auto answer = co_await get_metadata(m_client, path);
        if (!answer) co_return std::unexpected(drive::Failure(answer.error()));
        // Three results are kept apart: a default lookup when nothing is at the path, Kind::File
        // when something other than a folder holds the name, and Kind::Folder with its reference.
        if (!*answer) co_return FolderLookup{};
        auto parsed = support::json::parse_strict((*answer)->body);
        if (!parsed)
            co_return std::unexpected(
                drive::Failure(CloudError::api(0, "Failed to parse response: " + parsed.error())));
        // The object test comes first so that the tag is looked up only in an object. A missing
        // tag defaults to null, which differs from "folder" and so ends up as Kind::File.
        if (!parsed->is_object() || parsed->value(".tag", support::json::Json()) != "folder")
            co_return FolderLookup{FolderLookup::Kind::File, {}};
        std::string id;
        if (parsed->contains("id") && (*parsed)["id"].is_string()) id = (*parsed)["id"].get<std::string>();
        co_return FolderLookup{FolderLookup::Kind::Folder, ItemRef{std::move(path), std::move(id)}};
    }

    asio::awaitable<Result<std::string>> download(ItemRef item, DownloadPlace name,
                                                  std::optional<std::uint64_t> listed_size,
                                                  std::stop_token cancel) const override {
        co_return co_await m_client.download_file(item_address(item), std::move(name), listed_size, std::move(cancel));
    }

    asio::awaitable<Result<PlacedItem>> upload(ItemRef folder, std::string name, std::string local_path,
                                               bool keep_existing, std::stop_token cancel) const override {
        // The address the file will be uploaded to. It is kept after the request, as the path to
        // report if the answer has no display path.
        std::string target = child_path(address(folder), name);
        auto file = drive::open_upload_file(local_path, "Failed to read file");
        if (!file) co_return std::unexpected(file.error());
        // Checked before anything is sent. The limit is 150 * 1024 * 1024 = 157286400 bytes; a
        // file of exactly that size still goes through, one byte more is refused.
        if (file->size > UPLOAD_LIMIT)
            co_return std::unexpected(
                CloudError::api(0, "File too large for simple upload (>150MB). Chunked upload not yet implemented."));
        // The body borrows the raw descriptor, so `file` must stay alive until the upload
        // finishes. It does, as a local of this coroutine, whose frame lasts across the await.
        CO_TRY_ASSIGN(auto metadata,
                      co_await m_client.upload_file(target, http::FileBody{file->fd.get(), 0, file->size},
                                                    keep_existing, std::move(cancel)));
        co_return placed_file(metadata, target);
    }

    asio::awaitable<Stepped<PlacedItem>> create_folder(ItemRef parent, std::string name) const override {
        std::string path = child_path(address(parent), name);
        auto made = co_await m_client.create_folder(path);
        if (!made) co_return std::unexpected(drive::Failure(made.error()));
        // Only the id comes from the answer. Name and path are the requested ones, which hold
        // because the request turns automatic renaming off.
        PlacedItem placed;
        placed.id = made->id;
        placed.name = std::move(name);
        placed.path = std::move(path);
        co_return placed;
    }

    asio::awaitable<Stepped<void>> rename(ItemRef item, std::string new_name) const override {
        // A rename is a move within the same folder. The source is named by id where possible, but
        // the target needs a path: renaming "/Docs/a.txt" to "b.txt" moves it to "/Docs/b.txt".
        std::string to = dropbox_renamed_path(path_of(item), new_name);
        auto moved = co_await m_client.move_item(item_address(item), std::move(to));
        if (!moved) co_return std::unexpected(drive::Failure(moved.error()));
        co_return Stepped<void>{};
    }

    asio::awaitable<Stepped<void>> remove(ItemRef item) const override {
        auto deleted = co_await m_client.delete_item(item_address(item));
        if (!deleted) co_return std::unexpected(drive::Failure(deleted.error()));
        co_return Stepped<void>{};
    }

    asio::awaitable<Stepped<PlacedItem>> copy(ItemRef item, ItemRef folder,
                                              std::optional<std::string> new_name) const override {
        std::string to = dropbox_destination(path_of(item), address(folder), new_name);
        // The destination is passed as a copy since placed_entry still needs it below, as the path
        // for an answer without a display path.
        auto copied = co_await m_client.copy_item(item_address(item), to);
        if (!copied) co_return std::unexpected(drive::Failure(copied.error()));
        co_return placed_entry(*copied, to);
    }

    asio::awaitable<Stepped<void>> move(ItemRef item, ItemRef folder,
                                        std::optional<std::string> new_name) const override {
        // Worked out as for a copy: the item keeps its last path component unless a new name is
        // given, so moving and renaming take one request.
        std::string to = dropbox_destination(path_of(item), address(folder), new_name);
        auto moved = co_await m_client.move_item(item_address(item), std::move(to));
        if (!moved) co_return std::unexpected(drive::Failure(moved.error()));
        co_return Stepped<void>{};
    }

    // Every page until enough matches are collected or Dropbox has no more;
    // folders and deleted entries are left out.
    asio::awaitable<Result<std::vector<drive::SearchMatch>>>
    search(std::string query, std::size_t max_results,
           std::optional<std::vector<std::string>> extensions) const override {
        std::vector<SearchMatchV2> matches;
        // Asks for no more than is wanted: a limit of 20 requests pages of 20, while a limit of
        // 250 requests pages of 100 and trims what the third page brings beyond 250.
        std::uint64_t page_size = std::min<std::uint64_t>(max_results, SEARCH_PAGE);
        CO_TRY_ASSIGN(auto page, co_await m_client.search_v2(std::move(query), page_size, std::move(extensions)));
        while (true) {
            std::move(page.matches.begin(), page.matches.end(), std::back_inserter(matches));
            // A page that claims more but carries no cursor also ends the loop, since there would
            // be nothing to continue from.
            if (!page.has_more || matches.size() >= max_results || !page.cursor) break;
            std::string cursor = *page.cursor;
            CO_TRY_ASSIGN(page, co_await m_client.search_continue_v2(std::move(cursor)));
        }
        if (matches.size() > max_results) matches.resize(max_results);
        std::vector<drive::SearchMatch> found;
        for (const auto& match : matches)
            if (match.metadata.metadata.tag == "file") found.push_back(match_of(match));
        co_return found;
    }

    asio::awaitable<Result<std::string>> web_link(ItemRef item) const override {
        co_return dropbox_web_link(item.path);
    }

private:
    drive::PagePrefetch::Fetch change_fetch() const {
        // The lambda is deliberately no coroutine itself: it calls one that takes the client by
        // value, so the copy lives in that coroutine's frame. A coroutine lambda would read its
        // capture through the closure object, which may be destroyed while the request is still
        // running.
        return [client = m_client](std::optional<std::string> cursor, std::stop_token stop) {
            return fetch_changes(client, std::move(cursor), std::move(stop));
        };
    }

    DropboxClient m_client;
    // Mutable because change_page is const yet has to carry prefetch state from one call to the
    // next.
    mutable drive::PagePrefetch m_ahead;
};

class DropboxProvider final : public drive::Provider {
public:
    std::string_view name() const override { return "Dropbox"; }
    oauth::OAuthConfig sign_in_config() const override { return oauth::OAuthConfig::dropbox(); }
    asio::awaitable<Result<types::TokenInfo>> refresh(std::string refresh_token) const override {
        co_return co_await oauth::refresh_dropbox_token(std::move(refresh_token));
    }

    // A failed revocation is logged and otherwise ignored: the account goes either way.
    asio::awaitable<void> revoke(std::string access_token) const override {
        DropboxClient client(std::move(access_token));
        // The endpoint takes no arguments, which Dropbox's RPC calls express as a JSON null body.
        auto answer = co_await client.rpc(REVOKE_PATH, "null");
        // Two separate failures: no answer at all, and an answer with an error status. Neither
        // reaches the caller, as the method returns nothing.
        if (!answer)
            support::log::get(DROPBOX_DRIVE_LOG)
                ->warn("Warning: Failed to revoke Dropbox token: {}", api::network_error(answer.error()).display());
        else if (!answer->ok())
            support::log::get(DROPBOX_DRIVE_LOG)
                ->warn("Warning: Failed to revoke Dropbox token: {}",
                       DropboxClient::map_error_response(*answer).display());
    }

    // The link is built from the path alone, so it needs neither an open drive nor a request.
    std::optional<std::string> link_without_token(const ItemRef& item) const override {
        return dropbox_web_link(item.path);
    }
    std::string address_of(const ItemRef& item) const override { return address(item); }
    ItemRef ref_of(std::string text) const override { return ItemRef::at_path(std::move(text)); }

    std::unique_ptr<drive::Drive> open(std::string access_token) const override {
        return std::make_unique<DropboxDrive>(std::move(access_token));
    }
};

} // namespace

const drive::Provider& dropbox_provider() {
    // Built on the first call, which the language makes thread-safe for a local static, and kept
    // until the program ends, so callers may hold on to the reference.
    static const DropboxProvider provider;
    return provider;
}

std::string dropbox_renamed_path(const std::string& item_ref, const std::string& new_name) {
    auto slash = item_ref.rfind('/');
    // A slash at position 0 means the item sits in the root, and that case takes the last line:
    // "/a.txt" renamed to "b.txt" gives "/b.txt", not "//b.txt".
    if (slash != std::string::npos && slash > 0) return item_ref.substr(0, slash) + "/" + new_name;
    return "/" + new_name;
}

std::string dropbox_destination(const std::string& item_ref, const std::string& dest_folder_ref,
                                const std::optional<std::string>& new_name) {
    // Without a new name the text after the last slash is kept: "/Docs/a.txt" into "/Work" lands
    // at "/Work/a.txt", and into the root at "/a.txt".
    std::string name =
        new_name ? *new_name : item_ref.substr(item_ref.rfind('/') == std::string::npos ? 0 : item_ref.rfind('/') + 1);
    return drive::is_root_ref(dest_folder_ref) ? "/" + name : dest_folder_ref + "/" + name;
}

std::string dropbox_web_link(std::string_view path) {
    std::string encoded;
    std::size_t start = 0;
    // Skips the leading slash, since the loop puts one before every segment; otherwise "/Docs"
    // would begin with an empty segment and come out as "//Docs".
    if (!path.empty() && path.front() == '/') start = 1;
    for (;;) {
        auto slash = path.find('/', start);
        auto segment = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // Segments are encoded one at a time so that the slashes between them remain separators.
        // An empty path or "/" passes through once with an empty segment.
        encoded += "/" + api::encode_component(segment);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return DropboxClient::get_web_url(encoded);
}

} // namespace quillmoor::cloud::dropbox_api
