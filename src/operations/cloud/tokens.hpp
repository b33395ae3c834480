#pragma once

// The access token and the authenticated clients of one cloud account, for
// the transfers of this folder: the accounts' own refresh-and-store rule,
// with the failure text every caller passes on.

#include <expected>
#include <string>

#include <asio/awaitable.hpp>

#include "cloud/dropbox/client.hpp"
#include "cloud/graph/client.hpp"
#include "models/source.hpp"

namespace quillmoor::support {
class Runtime;
}

namespace quillmoor::operations::cloud {

using models::source::CloudProvider;
template <class T> using Outcome = std::expected<T, std::string>;

asio::awaitable<Outcome<std::string>> get_refreshed_token(support::Runtime& runtime, std::string account_id,
                                                          CloudProvider provider);
asio::awaitable<Outcome<quillmoor::cloud::dropbox_api::DropboxClient>>
get_authenticated_dropbox_client(support::Runtime& runtime, std::string account_id);
asio::awaitable<Outcome<quillmoor::cloud::graph_api::GraphClient>>
get_authenticated_onedrive_client(support::Runtime& runtime, std::string account_id);

// A folder reference naming the account's root: "", "/" or "root".
bool is_root_ref(std::string_view ref);

} // namespace quillmoor::operations::cloud
