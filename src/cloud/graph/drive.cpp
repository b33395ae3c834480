/*
 * Puts OneDrive behind the generic drive contract. A provider opens a drive around one access
 * token; the drive turns item references into the text the client takes, awaits the client's
 * requests and reshapes the Graph records into drive results. Creating, renaming and removing, and
 * the target folder of a copy or move, need an id, so a path is first resolved by an extra lookup.
 * Requests are otherwise independent of each other; the one state that changes between calls is
 * the page prefetcher, which change_page feeds with the next link of each page it has read.
 */
#include "cloud/graph/drive.hpp"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "cloud/api_support.hpp"
#include "cloud/drive/local_file.hpp"
#include "cloud/drive/page_prefetch.hpp"
#include "cloud/graph/client.hpp"
#include "cloud/oauth/config.hpp"
#include "cloud/rfc3339.hpp"
#include "support/error.hpp"
#include "support/log.hpp"
#include "support/utf8.hpp"

namespace quillmoor::cloud::graph_api {

namespace {

using drive::FolderLookup;
using drive::ItemRef;
using drive::PlacedItem;
using drive::Step;
using drive::Stepped;
using types::CloudErrorKind;

// The same logger name as in the client's file operations, so the messages of both appear under
// one name.
constexpr const char* GRAPH_DRIVE_LOG = "quillmoor_lib::cloud::graph_api";
// The most items asked for in one search page; a larger max_results is collected over several
// pages.
constexpr std::uint64_t GRAPH_SEARCH_PAGE = 200;

// The id, or the path when no id is known; the client reads a text that
// begins with "/" as a path.
std::string address(const ItemRef& item) { return item.id ? *item.id : item.path; }

// The emptiness test must come first, since front() on an empty string is undefined. An empty text
// is therefore not a path, and neither is "root".
bool is_path(const std::string& ref) { return !ref.empty() && ref.front() == '/'; }

// The root is joined apart from other parents because "/" + "/" + name would double the slash: "/"
// and "Notes" give "/Notes", "/Docs" and "Notes" give "/Docs/Notes". Other parents must come
// without a trailing slash.
std::string child_path_of(const std::string& parent, const std::string& name) {
    return drive::is_root_ref(parent) ? "/" + name : parent + "/" + name;
}

// The path after "root:" of a parent reference, when it has one.
std::optional<std::string> drive_path_of(const std::optional<ParentRef>& parent) {
    // Both the reference and the path inside it are optional in the record, so each is tested
    // before the text is searched.
    if (!parent || !parent->path) return std::nullopt;
    auto root = parent->path->find("root:");
    if (root == std::string::npos) return std::nullopt;
    // The 5 is the length of "root:". "/drive/root:/Docs" gives "/Docs", while "/drive/root:"
    // gives an empty text. That empty text means the parent is the root and differs from nullopt,
    // which means the parent's place is unknown.
    return parent->path->substr(root + 5);
}

// The path of a folder found among the children of a parent given by id:
// under the parent's path when the caller knows it, else where Graph says
// the child lies.
std::string found_child_path(const ItemRef& parent, const DriveItem& child, const std::string& name) {
    if (!parent.path.empty()) return child_path_of(parent.path, name);
    // Without a usable parent reference the empty text stands in, which counts as the root, so the
    // result is then "/{name}".
    return child_path_of(drive_path_of(child.parent_reference).value_or(""), name);
}

// Builds the contract's record from the item Graph returned after an upload or copy. The name
// Graph reports wins over the requested one, because the service may have stored the item under
// another name; the path is built from that final name.
PlacedItem placed_item(const DriveItem& item, const std::string& requested_name) {
    PlacedItem placed;
    placed.id = item.id;
    placed.name = item.name ? *item.name : requested_name;
    auto parent = drive_path_of(item.parent_reference);
    // An item directly in the root has an empty parent text, so "{}/{}" gives "/a.txt"; under
    // "/Docs" it gives "/Docs/a.txt". With no known parent path the item is placed at the root.
    placed.path = parent ? fmt::format("{}/{}", *parent, placed.name) : "/" + placed.name;
    placed.size = item.size.value_or(0);
    // A time that is missing leaves modified_at at its default rather than setting it to zero.
    if (item.last_modified_date_time) placed.modified_at = parse_rfc3339(*item.last_modified_date_time);
    if (item.file) placed.mime_type = item.file->mime_type;
    return placed;
}

// Address of a child by name. The root gives "root:/a%20b.txt", the folder "/Docs" gives
// "root:/Docs/a%20b.txt" and an id gives "items/{id}:/a%20b.txt", where the colon switches from id
// to path addressing. The root test precedes the others because "/" would also pass as a path.
std::string item_url(std::string_view base, const std::string& folder, const std::string& name) {
    std::string encoded = encode_path(name);
    if (drive::is_root_ref(folder)) return fmt::format("{}/me/drive/root:/{}", base, encoded);
    if (is_path(folder)) return fmt::format("{}/me/drive/root:/{}/{}", base, encode_path(folder), encoded);
    return fmt::format("{}/me/drive/items/{}:/{}", base, folder, encoded);
}

// The webUrl of a 2xx answer.
Result<std::string> web_url_of(const http::Response& answer) {
    // The last argument turns exceptions off, so a malformed body comes back as a discarded value
    // and becomes an ordinary error result.
    auto body = support::json::Json::parse(answer.body, nullptr, false);
    if (body.is_discarded()) return std::unexpected(CloudError::api(0, "Failed to parse response: invalid JSON"));
    // The object test must stand before contains and the index, and the string test before get,
    // which would throw on another type. The status in these errors is 0 because the HTTP answer
    // itself was a success.
    if (!body.is_object() || !body.contains("webUrl") || !body["webUrl"].is_string())
        return std::unexpected(CloudError::api(0, "No webUrl in response"));
    return body["webUrl"].get<std::string>();
}

// Both sides are lowered as UTF-8, so letters outside ASCII are folded too, unlike in the
// extension comparison below.
bool name_contains_query(std::string_view name, std::string_view query) {
    auto lowered = support::utf8::to_lower_utf8(name);
    return lowered.find(support::utf8::to_lower_utf8(query)) != std::string::npos;
}

// Works without the locale: bytes outside A-Z, including those of multi-byte UTF-8 characters,
// come back unchanged.
char graph_ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool graph_ascii_iequal(std::string_view a, std::string_view b) {
    // The size test comes first because the three-iterator std::equal reads as many characters
    // from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return graph_ascii_lower(x) == graph_ascii_lower(y);
           });
}

// One delta page's answer. The client comes as a copy: a page fetched
// ahead may still be in flight when its drive is gone.
asio::awaitable<Result<http::Response>> delta_page_answer(GraphClient client, std::optional<std::string> link,
                                                          std::stop_token stop) {
    // A free coroutine with parameters taken by value keeps the client, link and stop token in its
    // own frame, so nothing it uses depends on the caller's lifetime.
    co_return co_await client.delta_answer(std::move(link), std::move(stop));
}

// Its methods are const and coroutines. Their arguments are taken by value because a coroutine may
// resume after the caller's expressions are gone; the drive itself must outlive the calls awaited
// on it.
class GraphDrive final : public drive::Drive {
public:
    explicit GraphDrive(std::string access_token) : m_client(std::move(access_token)) {}

    asio::awaitable<Result<types::UserInfo>> identity() const override {
        CO_TRY_ASSIGN(auto me, co_await m_client.get_me());
        // The principal name fills the place of the account's address in the contract's record.
        co_return types::UserInfo{me.id, me.display_name, me.user_principal_name};
    }

    // Pages through delta next links and a closing delta link.
    // Each page's next link is asked for as soon as the page arrives, while
    // the page is read and written.
    asio::awaitable<Result<drive::ChangePage>> change_page(std::optional<std::string> position,
                                                           std::stop_token cancel) const override {
        CO_TRY_ASSIGN(auto answer, co_await m_ahead.answer(position, delta_fetch(), peek_next_link, cancel));
        auto read = GraphClient::read_delta_changes(answer, cancel);
        // The prefetcher is told the outcome before the next line can return with the error, so a
        // page that failed to read is reported to it as having no next link. The link is copied
        // here, while read is still intact.
        m_ahead.confirm(read ? read->next_link : std::nullopt);
        CO_TRY_ASSIGN(auto page, std::move(read));
        drive::ChangePage out;
        out.changes = std::move(page.changes);
        out.position = page.next_link;
        // A page with a next link is not the last, and its link is the position for the next call.
        // Without one the listing is complete, and only then is the delta link handed out as the
        // token for later changes.
        out.last = !page.next_link;
        if (out.last) out.final_token = std::move(page.delta_link);
        co_return out;
    }

    // A delta link Graph no longer knows answers 410.
    bool position_expired(const CloudError& error) const override {
        // The status counts only with the Api kind, so an error of another kind that happens to
        // carry 410 does not discard the position.
        return error.kind == CloudErrorKind::Api && error.status == 410;
    }
    std::string_view position_name() const override { return "Delta token"; }

    // Graph's children listing follows its own next links: one page holds all.
    asio::awaitable<Stepped<drive::ListPage>> list_page(ItemRef folder, std::optional<std::string>) const override {
        // The position argument is unnamed and unused, since the client has already gathered every
        // page; the returned page carries no continuation for the same reason.
        auto children = co_await m_client.list_children(address(folder));
        if (!children) co_return std::unexpected(drive::Failure(children.error()));
        drive::ListPage out;
        // Children without a name are left out, as an entry needs one. The folder flag and size
        // are passed on as Graph gave them.
        for (auto& child : *children)
            if (child.name) out.entries.push_back({ItemRef::with_id(child.id), *child.name, child.folder, child.size});
        co_return out;
    }

    // An empty optional means that the child does not exist, while an error means that its state
    // is unknown. The two must stay apart for a caller that decides by existence.
    asio::awaitable<Result<std::optional<drive::FileStat>>> stat_child(ItemRef folder,
                                                                       std::string name) const override {
        http::Request request;
        request.url = item_url(m_client.base(), address(folder), name);
        CO_TRY_ASSIGN(auto answer, co_await m_client.send(std::move(request)));
        // These statuses are read by hand because send hands back answers with an error status as
        // values. 404 is the normal "not there" result here, not a failure.
        if (answer.status == 404) co_return std::optional<drive::FileStat>();
        if (answer.status == 401) co_return std::unexpected(CloudError::of(CloudErrorKind::AuthRequired));
        if (answer.status == 429)
            co_return std::unexpected(CloudError::rate_limited(api::retry_after_seconds(answer.header("Retry-After"))));
        if (answer.status != 200) co_return std::unexpected(GraphClient::map_error_response(answer));
        auto item = decode_body<DriveItem>(answer.body);
        // The 200 already proves that the item exists, so unreadable metadata gives a default
        // FileStat instead of an empty optional, which would claim that the name is free.
        if (!item) {
            support::log::get(GRAPH_DRIVE_LOG)->debug("item exists but its metadata did not parse: {}", item.error());
            co_return std::optional<drive::FileStat>(drive::FileStat{});
        }
        // A missing or unreadable time is reported as 0.
        std::int64_t modified = 0;
        if (item->last_modified_date_time) modified = parse_rfc3339(*item->last_modified_date_time).value_or(0);
        co_return std::optional<drive::FileStat>(drive::FileStat{item->size.value_or(0), modified});
    }

    // Under the root or a path the folder is looked up by its path; under an
    // id the parent is listed.
    asio::awaitable<Stepped<FolderLookup>> find_folder(ItemRef parent, std::string name) const override {
        std::string parent_ref = address(parent);
        if (drive::is_root_ref(parent_ref) || is_path(parent_ref)) {
            // The path is passed on by copy, because it is moved into the result once the folder
            // is found.
            std::string path = child_path_of(parent_ref, name);
            auto item = co_await m_client.get_item_by_path(path);
            if (!item) {
                const CloudError& e = item.error();
                // Absence can arrive in two forms, as the ItemNotFound kind or as an API error
                // with status 404; both give the default lookup result instead of a failure.
                if (e.kind == CloudErrorKind::ItemNotFound || (e.kind == CloudErrorKind::Api && e.status == 404))
                    co_return FolderLookup{};
                co_return std::unexpected(drive::Failure(e));
            }
            // A file that holds the name is reported as its own kind, so the caller can tell an
            // occupied name from a missing one.
            if (!item->folder) co_return FolderLookup{FolderLookup::Kind::File, {}};
            co_return FolderLookup{FolderLookup::Kind::Folder, ItemRef{std::move(path), item->id}};
        }
        auto children = co_await m_client.list_children(std::move(parent_ref));
        // The failure is marked with Step::Listing, so the caller can tell that listing the parent
        // failed, not a lookup of the folder itself.
        if (!children) co_return std::unexpected(drive::Failure(children.error(), Step::Listing));
        // Only folders are compared, and the name must match byte for byte: with "Notes" wanted, a
        // folder "notes" is passed over, and so is a file "Notes".
        for (const auto& child : *children)
            if (child.folder && child.name && *child.name == name)
                co_return FolderLookup{FolderLookup::Kind::Folder,
                                       ItemRef{found_child_path(parent, child, name), child.id}};
        co_return FolderLookup{};
    }

    asio::awaitable<Result<std::string>> download(ItemRef item, DownloadPlace name,
                                                  std::optional<std::uint64_t> listed_size,
                                                  std::stop_token cancel) const override {
        // The id goes first when it is known; the listed size travels along so that the client can
        // compare the body with it.
        co_return co_await m_client.download_file(address(item), std::move(name), listed_size, std::move(cancel));
    }

    asio::awaitable<Result<PlacedItem>> upload(ItemRef folder, std::string name, std::string local_path,
                                               bool keep_existing, std::stop_token cancel) const override {
        // The opened file stays in this coroutine's frame until the upload has ended. Only its raw
        // descriptor is passed on, and the client reads from it while sending.
        auto file = drive::open_upload_file(local_path, "Failed to read file metadata");
        if (!file) co_return std::unexpected(file.error());
        CO_TRY_ASSIGN(auto item, co_await m_client.upload_file(address(folder), name, file->fd.get(), file->size,
                                                               keep_existing, std::move(cancel)));
        co_return placed_item(item, name);
    }

    // Under a parent given by id the path comes from the item's own parent
    // reference; "/{name}" would name a folder at the root instead.
    asio::awaitable<Stepped<PlacedItem>> create_folder(ItemRef parent, std::string name) const override {
        std::string parent_ref = address(parent);
        // The original parent_ref is kept beside the resolved id, because the path of the new
        // folder may have to be built from it below.
        CO_TRY_ASSIGN(auto parent_id, co_await resolved_id(parent_ref));
        auto made = co_await m_client.create_folder(std::move(parent_id), name);
        if (!made) co_return std::unexpected(drive::Failure(made.error()));
        PlacedItem placed;
        placed.id = made->id;
        placed.name = made->name.value_or(name);
        // Graph's own parent path is preferred, and an empty one (the root) still counts as known.
        // Without it a parent given by path supplies the start: "/Docs" and "New" give
        // "/Docs/New". The length test keeps "/" out of that branch, where it would give "//New".
        auto at = drive_path_of(made->parent_reference);
        if (at)
            placed.path = *at + "/" + placed.name;
        else if (parent_ref.size() > 1 && is_path(parent_ref))
            placed.path = parent_ref + "/" + placed.name;
        else
            placed.path = "/" + placed.name;
        co_return placed;
    }

    asio::awaitable<Stepped<void>> rename(ItemRef item, std::string new_name) const override {
        CO_TRY_ASSIGN(auto id, co_await resolved_id(address(item)));
        // The absent parent id leaves the item in its folder; only the name is sent.
        auto renamed = co_await m_client.update_item(std::move(id), std::nullopt, std::move(new_name));
        if (!renamed) co_return std::unexpected(drive::Failure(renamed.error()));
        co_return Stepped<void>{};
    }

    asio::awaitable<Stepped<void>> remove(ItemRef item) const override {
        // A path is turned into an id first because delete_item takes an id. When that lookup
        // fails, no delete request is sent.
        CO_TRY_ASSIGN(auto id, co_await resolved_id(address(item)));
        auto deleted = co_await m_client.delete_item(std::move(id));
        if (!deleted) co_return std::unexpected(drive::Failure(deleted.error()));
        co_return Stepped<void>{};
    }

    asio::awaitable<Stepped<PlacedItem>> copy(ItemRef item, ItemRef folder,
                                              std::optional<std::string> new_name) const override {
        // The copy request names its target folder by id, so a path is resolved first and a failed
        // lookup ends the call before anything is copied.
        CO_TRY_ASSIGN(auto folder_id, co_await resolved_id(address(folder)));
        std::string from = address(item);
        // The item and folder texts are passed as copies because the error message below still
        // needs them.
        auto copied = co_await m_client.copy_item(from, folder_id, std::move(new_name));
        if (!copied) {
            support::log::get(GRAPH_DRIVE_LOG)
                ->error("Failed to copy OneDrive item '{}' to folder '{}': {}", from, folder_id,
                        copied.error().display());
            co_return std::unexpected(drive::Failure(copied.error()));
        }
        // There is no requested name to fall back on, so the placed name is empty if Graph returns
        // an item without one.
        co_return placed_item(*copied, "");
    }

    asio::awaitable<Stepped<void>> move(ItemRef item, ItemRef folder,
                                        std::optional<std::string> new_name) const override {
        CO_TRY_ASSIGN(auto folder_id, co_await resolved_id(address(folder)));
        std::string from = address(item);
        // A move is an update that sets the parent id, and with new_name it renames in the same
        // request. Without a new name the item keeps its own.
        auto moved = co_await m_client.update_item(from, folder_id, std::move(new_name));
        if (!moved) {
            support::log::get(GRAPH_DRIVE_LOG)
                ->error("Failed to move OneDrive item '{}' to folder '{}': {}", from, folder_id,
                        moved.error().display());
            co_return std::unexpected(drive::Failure(moved.error()));
        }
        co_return Stepped<void>{};
    }

    // Every page until enough items are collected or Graph has no more;
    // folders and files of other extensions are left out afterwards.
    asio::awaitable<Result<std::vector<drive::SearchMatch>>>
    search(std::string query, std::size_t max_results,
           std::optional<std::vector<std::string>> extensions) const override {
        std::vector<DriveItem> items;
        // Asks for no more than can be used: a limit of 50 requests 50, a limit of 500 requests
        // pages of 200.
        std::uint64_t top = std::min<std::uint64_t>(max_results, GRAPH_SEARCH_PAGE);
        std::optional<std::string> link;
        do {
            // The query is copied each round since the name comparison below uses it again. The
            // link may be moved out, as it is assigned anew from the page that arrives.
            CO_TRY_ASSIGN(auto page, co_await m_client.search_drive(query, top, std::move(link)));
            std::move(page.value.begin(), page.value.end(), std::back_inserter(items));
            link = std::move(page.next_link);
        } while (link && items.size() < max_results);
        // The last page can overshoot: with a limit of 500, three pages of 200 give 600 items, cut
        // to 500. The filter runs after the cut, so fewer matches than max_results can come back
        // even when Graph has more.
        if (items.size() > max_results) items.resize(max_results);
        std::vector<drive::SearchMatch> found;
        for (const auto& item : items) {
            if (!item.file || !wanted_extension(item, extensions)) continue;
            drive::SearchMatch match;
            match.path = search_hit_path(item);
            match.id = item.id;
            // A hit whose name does not contain the query is kept and only flagged, so the caller
            // can rank or show it differently.
            match.name_matched = name_contains_query(item.name.value_or(""), query);
            if (item.last_modified_date_time)
                match.modified_at = parse_rfc3339(*item.last_modified_date_time).value_or(0);
            match.size = item.size.value_or(0);
            found.push_back(std::move(match));
        }
        co_return found;
    }

    asio::awaitable<Result<std::string>> web_link(ItemRef item) const override {
        http::Request request;
        request.url = web_link_request(m_client.base(), address(item));
        CO_TRY_ASSIGN(auto answer, co_await m_client.send(std::move(request)));
        // An error answer must be mapped here, before web_url_of, which expects a success body.
        if (!answer.ok()) co_return std::unexpected(GraphClient::map_error_response(answer));
        co_return web_url_of(answer);
    }

private:
    // An item known only by its path is looked up for its id; the root and
    // ids are taken as they are.
    asio::awaitable<Stepped<std::string>> resolved_id(std::string ref) const {
        // "root" is the name Graph accepts in place of the root's id, so the root costs no
        // request.
        if (ref == "/") co_return std::string("root");
        if (!is_path(ref)) co_return ref;
        auto item = co_await m_client.get_item_by_path(ref);
        if (!item) {
            support::log::get(GRAPH_DRIVE_LOG)
                ->error("Failed to resolve OneDrive item '{}': {}", ref, item.error().display());
            // Step::Resolve marks that the lookup failed before the actual operation was tried.
            co_return std::unexpected(drive::Failure(item.error(), Step::Resolve));
        }
        co_return item->id;
    }

    // The lambda holds its own copy of the client instead of this, so a fetch still running does
    // not reach into a destroyed drive. It is a plain function that passes the copy on to the
    // coroutine, whose frame then owns it.
    drive::PagePrefetch::Fetch delta_fetch() const {
        return [client = m_client](std::optional<std::string> link, std::stop_token stop) {
            return delta_page_answer(client, std::move(link), std::move(stop));
        };
    }

    GraphClient m_client;
    // Mutable because change_page is const in the contract, yet has to remember the page fetched
    // ahead between calls.
    mutable drive::PagePrefetch m_ahead;
};

// Stateless, so one shared instance serves every account; what belongs to an account lives in the
// drives it opens.
class GraphProvider final : public drive::Provider {
public:
    std::string_view name() const override { return "OneDrive"; }
    oauth::OAuthConfig sign_in_config() const override { return oauth::OAuthConfig::microsoft(); }
    asio::awaitable<Result<types::TokenInfo>> refresh(std::string refresh_token) const override {
        co_return co_await oauth::refresh_access_token(oauth::OAuthConfig::microsoft(), std::move(refresh_token));
    }
    // Graph's tokens expire on their own; nothing is sent.
    asio::awaitable<void> revoke(std::string) const override { co_return; }
    // No item has a link that can be built without a request; web_link of an opened drive asks
    // Graph for it.
    std::optional<std::string> link_without_token(const ItemRef&) const override { return std::nullopt; }
    std::string address_of(const ItemRef& item) const override { return address(item); }
    // A stored text is taken as an id even when it is a path. That works because address() returns
    // it unchanged and the leading "/" still marks it as a path.
    ItemRef ref_of(std::string text) const override { return ItemRef::with_id(std::move(text)); }

    // The drive keeps this token for its whole life, so after a refresh a new drive has to be
    // opened with the new token.
    std::unique_ptr<drive::Drive> open(std::string access_token) const override {
        return std::make_unique<GraphDrive>(std::move(access_token));
    }
};

} // namespace

// The static is built on the first call, with thread-safe initialization, and lives until the
// program ends, so callers may keep the reference.
const drive::Provider& graph_provider() {
    static const GraphProvider provider;
    return provider;
}

std::string search_hit_path(const DriveItem& item) {
    std::string name = item.name.value_or("");
    if (!item.parent_reference || !item.parent_reference->path) return "/" + name;
    const std::string& parent = *item.parent_reference->path;
    auto marker = parent.find(":/");
    if (marker == std::string::npos) return "/" + name;
    // Adding 1 skips the colon but keeps the slash: "/drive/root:/Docs" and "a.txt" give
    // "/Docs/a.txt". A parent that is the root itself, "/drive/root:", has no ":/" and was handled
    // above.
    return parent.substr(marker + 1) + "/" + name;
}

// An empty list asks for no filter, as it does of the Dropbox search and the
// local one; applied as a filter it would drop every file.
bool wanted_extension(const DriveItem& item, const std::optional<std::vector<std::string>>& extensions) {
    if (!extensions || extensions->empty()) return true;
    if (!item.name) return false;
    std::string_view name = *item.name;
    auto dot = name.rfind('.');
    // Only the part after the last dot counts: "a.tar.gz" has the extension "gz" and ".profile"
    // has "profile". The wanted entries must come without a dot, so "docx" matches "Report.DOCX"
    // but ".docx" does not.
    std::string_view extension = dot == std::string_view::npos ? name : name.substr(dot + 1);
    return std::ranges::any_of(*extensions,
                               [&](const std::string& wanted) { return graph_ascii_iequal(extension, wanted); });
}

// The whole text is encoded, including the slashes inside a path: "/Docs/a.txt" becomes
// "root:/Docs%2Fa.txt". The select part is appended afterwards so that its "?", "$" and "=" stay
// unencoded.
std::string web_link_request(std::string_view graph_base, std::string_view item) {
    const std::string select = "?$select=webUrl";
    if (!item.empty() && item.front() == '/')
        return fmt::format("{}/me/drive/root:/{}{}", graph_base, encode_path(item), select);
    return fmt::format("{}/me/drive/items/{}{}", graph_base, encode_path(item), select);
}

} // namespace quillmoor::cloud::graph_api
