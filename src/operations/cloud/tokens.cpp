/*
 * Passes token and client requests on to the accounts code, and recognises references to a drive's
 * root.
 */
#include "operations/cloud/tokens.hpp"

#include "cloud/accounts/authenticated.hpp"

namespace quillmoor::operations::cloud {

namespace accounts = quillmoor::cloud::accounts;

// Like the two client getters below, it adds no wording of its own: a failure reaches the caller
// exactly as the accounts code phrased it.
asio::awaitable<Outcome<std::string>> get_refreshed_token(support::Runtime& runtime, std::string account_id,
                                                          CloudProvider provider) {
    co_return co_await accounts::get_refreshed_token(runtime, std::move(account_id), provider);
}

asio::awaitable<Outcome<quillmoor::cloud::dropbox_api::DropboxClient>>
get_authenticated_dropbox_client(support::Runtime& runtime, std::string account_id) {
    co_return co_await accounts::get_authenticated_dropbox_client(runtime, std::move(account_id));
}

asio::awaitable<Outcome<quillmoor::cloud::graph_api::GraphClient>>
get_authenticated_onedrive_client(support::Runtime& runtime, std::string account_id) {
    co_return co_await accounts::get_authenticated_onedrive_client(runtime, std::move(account_id));
}

// Matches whole strings, case included: "/root" and "Root" are ordinary references, not the root.
bool is_root_ref(std::string_view ref) { return ref.empty() || ref == "/" || ref == "root"; }

} // namespace quillmoor::operations::cloud
