/*
 * Answers what a cloud folder holds without changing it: the full listing, one entry by name, or a
 * subfolder by name. Two of the questions are built on file_metadata_in_folder and reduce its
 * answer to yes or no. Absence is a successful, empty answer throughout, so callers can tell "not
 * there" from "could not find out". The name searches in names.cpp depend on that difference,
 * since a failed lookup must not pass for a free name.
 */
#include "operations/cloud/lookups.hpp"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "support/error.hpp"

namespace quillmoor::operations::cloud {

namespace {

constexpr FailureWords LIST_WORDS{"Failed to list folder children", {}, "Failed to continue listing folder"};
// The empty entries make Resolve and NextPage failures take the first text; only a Listing failure
// has words of its own here.
constexpr FailureWords FOLDER_WORDS{"Failed to check folder existence", {}, {}, "Failed to list folder children"};

} // namespace

asio::awaitable<Outcome<std::vector<CloudItem>>> list_folder_children(support::Runtime& runtime, std::string account_id,
                                                                      ItemRef folder, CloudProvider provider) {
    CO_TRY_ASSIGN(auto drive, co_await open_drive(runtime, std::move(account_id), provider));
    std::vector<CloudItem> items;
    std::optional<std::string> cursor;
    // The first request goes out with no cursor and each later one with the cursor of the page
    // before, until a page brings none. An empty page that still has a cursor does not end the
    // loop.
    do {
        // `folder` is copied because every page needs it again. The cursor can be moved away, as
        // it is assigned anew before the loop tests it.
        auto page = co_await drive->list_page(folder, std::move(cursor));
        // A failure on a later page drops the entries gathered so far, so a caller never takes
        // part of a folder for the whole.
        if (!page) co_return std::unexpected(failure_text(page.error(), LIST_WORDS));
        std::move(page->entries.begin(), page->entries.end(), std::back_inserter(items));
        cursor = std::move(page->cursor);
    } while (cursor);
    co_return items;
}

asio::awaitable<Outcome<std::optional<CloudFileMetadata>>> file_metadata_in_folder(support::Runtime& runtime,
                                                                                   std::string account_id,
                                                                                   ItemRef folder, std::string name,
                                                                                   CloudProvider provider) {
    CO_TRY_ASSIGN(auto drive, co_await open_drive(runtime, std::move(account_id), provider));
    auto found = co_await drive->stat_child(std::move(folder), std::move(name));
    if (!found) co_return std::unexpected("Failed to check folder contents: " + found.error().display());
    co_return *found;
}

asio::awaitable<Outcome<bool>> file_exists_in_folder(support::Runtime& runtime, std::string account_id, ItemRef folder,
                                                     std::string name, CloudProvider provider) {
    CO_TRY_ASSIGN(auto found, co_await file_metadata_in_folder(runtime, std::move(account_id), std::move(folder),
                                                               std::move(name), provider));
    // True for an entry of either kind; a failed lookup has already returned as a failure and is
    // not turned into false.
    co_return found.has_value();
}

asio::awaitable<Outcome<bool>> folder_exists_in_folder(support::Runtime& runtime, std::string account_id,
                                                       ItemRef folder, std::string name, CloudProvider provider) {
    co_return co_await file_exists_in_folder(runtime, std::move(account_id), std::move(folder), std::move(name),
                                             provider);
}

asio::awaitable<Outcome<std::optional<ItemRef>>> get_folder_metadata_if_exists(support::Runtime& runtime,
                                                                               std::string account_id, ItemRef parent,
                                                                               std::string name,
                                                                               CloudProvider provider) {
    using Kind = drive::FolderLookup::Kind;
    CO_TRY_ASSIGN(auto drive, co_await open_drive(runtime, std::move(account_id), provider));
    // `name` is copied, not moved, because the message for a file in the way still needs it.
    auto found = co_await drive->find_folder(std::move(parent), name);
    if (!found) co_return std::unexpected(failure_text(found.error(), FOLDER_WORDS));
    // Kept apart from Absent because the name is in use: answering "none" would lead
    // resolve_cloud_folder_dest to create a folder where a file already stands.
    if (found->kind == Kind::File)
        co_return std::unexpected(fmt::format("'{}' exists but is a file, not a folder", name));
    if (found->kind == Kind::Absent) co_return std::optional<ItemRef>();
    co_return std::optional<ItemRef>(std::move(found->folder));
}

} // namespace quillmoor::operations::cloud
