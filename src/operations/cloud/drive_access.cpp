/*
 * Opens an account's drive, turns folders and addresses into item references, and words failed
 * drive calls for the other operations here.
 */
#include "operations/cloud/drive_access.hpp"

#include <fmt/format.h>

#include "cloud/accounts/authenticated.hpp"
#include "cloud/drive/providers.hpp"

namespace quillmoor::operations::cloud {

// The account id is taken by value so the coroutine frame owns it across suspensions; `runtime` is
// only referenced and must outlive the wait.
asio::awaitable<Outcome<std::unique_ptr<drive::Drive>>> open_drive(support::Runtime& runtime, std::string account_id,
                                                                   CloudProvider provider) {
    co_return co_await quillmoor::cloud::accounts::open_drive(runtime, std::move(account_id), provider);
}

ItemRef folder_of(const types::Destination::Cloud& destination) {
    // The interface may send no id for a drive's root.
    return ItemRef{destination.folder_path, destination.folder_id.empty() ? "root" : destination.folder_id};
}

ItemRef ref_of_address(CloudProvider provider, std::string address) {
    return drive::provider_for(provider).ref_of(std::move(address));
}

// The call's words stand unless the failing step has its own. With CREATE_WORDS from items.cpp, a
// Resolve failure starts "Failed to resolve parent folder: ", while a Listing failure falls back
// to "Failed to create cloud folder: ".
std::string failure_text(const drive::Failure& failure, const FailureWords& words) {
    std::string_view what = words.call;
    if (failure.step == drive::Step::Resolve && !words.resolve.empty()) what = words.resolve;
    if (failure.step == drive::Step::NextPage && !words.next_page.empty()) what = words.next_page;
    if (failure.step == drive::Step::Listing && !words.listing.empty()) what = words.listing;
    return fmt::format("{}: {}", what, failure.error.display());
}

} // namespace quillmoor::operations::cloud
