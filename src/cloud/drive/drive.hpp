#pragma once

// The one contract of a cloud drive: everything the synchronisation, the
// file operations and the commands ask of an account, whichever provider
// holds it. Each provider implements it once (`cloud/dropbox/drive.*`,
// `cloud/graph/drive.*`); `drive::provider_for` is the only place that
// chooses between them.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "cloud/cloud_error.hpp"
#include "cloud/download_place.hpp"
#include "cloud/tokens.hpp"
#include "models/change_item.hpp"

namespace quillmoor::cloud::oauth {
struct OAuthConfig;
}

namespace quillmoor::cloud::drive {

using types::CloudError;
template <class T> using Result = types::Result<T>;

// An item as the catalogue knows it: its path from the account root and,
// when known, the provider's id. A provider addresses it by the form it
// prefers (Dropbox the path, Graph the id) and falls back on the other.
struct ItemRef {
    std::string path;
    std::optional<std::string> id;

    static ItemRef at_path(std::string path) { return ItemRef{std::move(path), std::nullopt}; }
    static ItemRef with_id(std::string id) { return ItemRef{"", std::move(id)}; }
};

// A reference text naming the account's root: "", "/" or "root".
bool is_root_ref(std::string_view ref);

// Where a failed call stopped: the request asked for, or a step of its own
// before it (finding an item known only by its path, a later page, the
// listing that stands in for a lookup). Callers word their message by it.
enum class Step { Call, Resolve, NextPage, Listing };

struct Failure {
    Failure(CloudError error, Step step = Step::Call) : error(std::move(error)), step(step) {}
    CloudError error;
    Step step;
};
template <class T> using Stepped = std::expected<T, Failure>;

// One page of the account's change feed. Positions are opaque texts, stored
// as received and sent back unchanged.
struct ChangePage {
    // The page's entries as changes, in page order, none left out.
    std::vector<models::change_item::ChangeItem> changes;
    // Where the next request continues, and what a checkpoint stores.
    std::optional<std::string> position;
    bool last = false;
    // On the last page, the token that starts the next synchronisation
    // (none when the provider sent none).
    std::optional<std::string> final_token;
};

// One entry of a folder listing.
struct Entry {
    ItemRef ref;
    std::string name;
    bool is_folder = false;
    std::optional<std::uint64_t> size;
};

struct ListPage {
    std::vector<Entry> entries;
    // Where the listing continues; none on its last page.
    std::optional<std::string> cursor;
};

// What a lookup of a name inside a folder found.
struct FileStat {
    std::uint64_t size = 0;
    std::int64_t modified_at = 0; // Unix seconds; 0 when the provider gives none
};

struct FolderLookup {
    enum class Kind { Absent, Folder, File };
    Kind kind = Kind::Absent;
    ItemRef folder; // when a folder
};

// An item the provider made (an upload, a copy, a new folder), as it reports it.
struct PlacedItem {
    std::string id;
    std::string name;
    std::string path; // from the account root, beginning with "/"
    std::uint64_t size = 0;
    std::optional<std::int64_t> modified_at;
    std::optional<std::string> mime_type;

    ItemRef ref() const { return ItemRef{path, id}; }
};

// One file a provider search found.
struct SearchMatch {
    std::string path; // from the account root
    std::optional<std::string> id;
    bool name_matched = false;    // the name, not only the contents, matched
    std::int64_t modified_at = 0; // Unix seconds, 0 when unknown
    std::uint64_t size = 0;       // bytes, 0 when unknown
};

// One account reached with one access token; the token is never refreshed
// here. Calls may run at once: a drive holds nothing that changes.
class Drive {
public:
    virtual ~Drive() = default;

    // The account's signed-in user.
    virtual asio::awaitable<Result<types::UserInfo>> identity() const = 0;

    // Without a position the whole account from its root; with one, onwards.
    // `cancel` stops the page's fetch and its reading, which then fail.
    virtual asio::awaitable<Result<ChangePage>> change_page(std::optional<std::string> position,
                                                            std::stop_token cancel = {}) const = 0;
    // The provider no longer knows the stored position: a full listing starts over.
    virtual bool position_expired(const CloudError& error) const = 0;
    // What the provider calls its position, for the log and a final failure.
    virtual std::string_view position_name() const = 0;

    // One page of a folder's direct entries, in the provider's order.
    virtual asio::awaitable<Stepped<ListPage>> list_page(ItemRef folder, std::optional<std::string> cursor) const = 0;
    // The entry `name` in `folder`, a file or a folder alike; none when absent.
    virtual asio::awaitable<Result<std::optional<FileStat>>> stat_child(ItemRef folder, std::string name) const = 0;
    // The folder `name` inside `parent`.
    virtual asio::awaitable<Stepped<FolderLookup>> find_folder(ItemRef parent, std::string name) const = 0;

    // Streams the file into a new file of the private temporary folder whose
    // name ends with `name`, or at the path `DownloadPlace::at` gives; gives
    // its path. A body of another size than the
    // answer declares, or without a declaration than `listed_size` (the
    // listing's, when known), fails and leaves nothing.
    virtual asio::awaitable<Result<std::string>> download(ItemRef item, DownloadPlace name,
                                                          std::optional<std::uint64_t> listed_size,
                                                          std::stop_token cancel) const = 0;
    // Sends the local file as `name` into `folder`, read while it is sent;
    // `keep_existing` never replaces an item of that name.
    virtual asio::awaitable<Result<PlacedItem>> upload(ItemRef folder, std::string name, std::string local_path,
                                                       bool keep_existing, std::stop_token cancel) const = 0;

    virtual asio::awaitable<Stepped<PlacedItem>> create_folder(ItemRef parent, std::string name) const = 0;
    virtual asio::awaitable<Stepped<void>> rename(ItemRef item, std::string new_name) const = 0;
    virtual asio::awaitable<Stepped<void>> remove(ItemRef item) const = 0;
    // Server-side copy and move into `folder`, under `new_name` when given.
    virtual asio::awaitable<Stepped<PlacedItem>> copy(ItemRef item, ItemRef folder,
                                                      std::optional<std::string> new_name) const = 0;
    virtual asio::awaitable<Stepped<void>> move(ItemRef item, ItemRef folder,
                                                std::optional<std::string> new_name) const = 0;

    // At most `max_results` files whose names or contents match, page after
    // page; one failed page fails the search. A present, non-empty extension
    // list keeps only files with those extensions.
    virtual asio::awaitable<Result<std::vector<SearchMatch>>>
    search(std::string query, std::size_t max_results, std::optional<std::vector<std::string>> extensions) const = 0;

    // The item's page on the provider's web site.
    virtual asio::awaitable<Result<std::string>> web_link(ItemRef item) const = 0;
};

// What is known of a provider before any token: its sign-in, its refresh,
// its name, and the drive it opens with an access token.
class Provider {
public:
    virtual ~Provider() = default;

    // "Dropbox" or "OneDrive".
    virtual std::string_view name() const = 0;
    virtual oauth::OAuthConfig sign_in_config() const = 0;
    virtual asio::awaitable<Result<types::TokenInfo>> refresh(std::string refresh_token) const = 0;
    // Takes a token back when its account is released; nothing for a provider without revocation.
    virtual asio::awaitable<void> revoke(std::string access_token) const = 0;
    // The web link when it follows from the reference alone, without a token.
    virtual std::optional<std::string> link_without_token(const ItemRef& item) const = 0;
    // The one text the provider addresses an item by, which the interface
    // hands back as a folder's id, and the reference such a text names.
    virtual std::string address_of(const ItemRef& item) const = 0;
    virtual ItemRef ref_of(std::string address) const = 0;

    virtual std::unique_ptr<Drive> open(std::string access_token) const = 0;
};

} // namespace quillmoor::cloud::drive
