/*
 * Changes items on an account's drive through one pattern: check the new name if there is one,
 * open the drive, make a single call and word its failure. Each function opens its own drive, so
 * nothing is shared between calls. Deleting a list is the exception to the pattern: it keeps one
 * drive for the whole list and reports partial progress instead of a plain success or failure.
 */
#include "operations/cloud/items.hpp"

#include <fmt/format.h>

#include "operations/cloud/names.hpp"
#include "support/error.hpp"

namespace quillmoor::operations::cloud {

namespace {

constexpr FailureWords CREATE_WORDS{"Failed to create cloud folder", "Failed to resolve parent folder"};
constexpr FailureWords RENAME_WORDS{"Failed to rename cloud file", "Failed to resolve item"};
constexpr FailureWords DELETE_WORDS{"Failed to delete cloud file", "Failed to resolve item"};

} // namespace

asio::awaitable<Outcome<ItemRef>> create_folder(support::Runtime& runtime, std::string account_id, ItemRef parent,
                                                std::string folder_name, CloudProvider provider) {
    // Checked before the drive is opened, so a bad name such as "a/b" or ".." fails without
    // touching the account.
    if (!is_safe_segment(folder_name))
        co_return std::unexpected(fmt::format("Failed to create cloud folder: '{}' is not a valid name", folder_name));
    CO_TRY_ASSIGN(auto drive, co_await open_drive(runtime, std::move(account_id), provider));
    auto made = co_await drive->create_folder(std::move(parent), std::move(folder_name));
    if (!made) co_return std::unexpected(failure_text(made.error(), CREATE_WORDS));
    // The reference comes from the provider's answer rather than from `folder_name`, so callers
    // should use it for further calls on the new folder.
    co_return made->ref();
}

asio::awaitable<Outcome<void>> rename_file(support::Runtime& runtime, std::string account_id, ItemRef item,
                                           std::string new_name, CloudProvider provider) {
    // A "/" would move the item rather than rename it.
    if (!is_safe_segment(new_name))
        co_return std::unexpected(fmt::format("Failed to rename cloud file: '{}' is not a valid name", new_name));
    CO_TRY_ASSIGN(auto drive, co_await open_drive(runtime, std::move(account_id), provider));
    auto renamed = co_await drive->rename(std::move(item), std::move(new_name));
    if (!renamed) co_return std::unexpected(failure_text(renamed.error(), RENAME_WORDS));
    co_return Outcome<void>{};
}

asio::awaitable<Outcome<void>> delete_file(support::Runtime& runtime, std::string account_id, ItemRef item,
                                           CloudProvider provider) {
    CO_TRY_ASSIGN(auto drive, co_await open_drive(runtime, std::move(account_id), provider));
    auto deleted = co_await drive->remove(std::move(item));
    if (!deleted) co_return std::unexpected(failure_text(deleted.error(), DELETE_WORDS));
    co_return Outcome<void>{};
}

asio::awaitable<DeletedItems> delete_files(support::Runtime& runtime, std::string account_id,
                                           std::vector<ItemRef> items, CloudProvider provider) {
    auto drive = co_await open_drive(runtime, std::move(account_id), provider);
    // The drive is opened even for an empty list, so a failed opening is reported with a count of
    // 0 whatever `items` holds.
    if (!drive) co_return DeletedItems{0, drive.error()};
    DeletedItems out;
    for (ItemRef& item : items) {
        auto deleted = co_await (*drive)->remove(std::move(item));
        // What went before stays deleted, and the count tells the caller how far the list got: if
        // the third of five items fails, the result is 2 with the failure, and the last two are
        // not tried.
        if (!deleted) co_return DeletedItems{out.deleted, failure_text(deleted.error(), DELETE_WORDS)};
        ++out.deleted;
    }
    co_return out;
}

} // namespace quillmoor::operations::cloud
