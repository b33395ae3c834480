/*
 * Has the provider copy or move an item within one account, so the bytes do not pass through this
 * machine. Both functions open the drive, make one call and word its failure, differing in what
 * they hand back.
 */
#include "operations/cloud/server_copy.hpp"

#include "support/error.hpp"

namespace quillmoor::operations::cloud {

namespace {

// The second text is used when the call stops while resolving, so a bad destination is told apart
// from a failed copy.
constexpr FailureWords COPY_WORDS{"Failed to copy cloud file", "Failed to resolve destination folder"};
constexpr FailureWords MOVE_WORDS{"Failed to move cloud file", "Failed to resolve destination folder"};

} // namespace

asio::awaitable<Outcome<CloudUploadResult>> copy_file(support::Runtime& runtime, std::string account_id, ItemRef item,
                                                      ItemRef dest_folder, std::optional<std::string> new_name,
                                                      CloudProvider provider) {
    CO_TRY_ASSIGN(auto drive, co_await open_drive(runtime, std::move(account_id), provider));
    auto copied = co_await drive->copy(std::move(item), std::move(dest_folder), std::move(new_name));
    if (!copied) co_return std::unexpected(failure_text(copied.error(), COPY_WORDS));
    // The caller gets the provider's description of the copy, which is a new item distinct from
    // the source.
    co_return *std::move(copied);
}

asio::awaitable<Outcome<void>> move_file(support::Runtime& runtime, std::string account_id, ItemRef item,
                                         ItemRef dest_folder, std::optional<std::string> new_name,
                                         CloudProvider provider) {
    CO_TRY_ASSIGN(auto drive, co_await open_drive(runtime, std::move(account_id), provider));
    auto moved = co_await drive->move(std::move(item), std::move(dest_folder), std::move(new_name));
    if (!moved) co_return std::unexpected(failure_text(moved.error(), MOVE_WORDS));
    // Success carries no data, so a caller that needs the item's new place must work it out or
    // look it up.
    co_return Outcome<void>{};
}

} // namespace quillmoor::operations::cloud
