#pragma once

// One page of a drive's change feed, the same way for both providers:
// Dropbox pages through list_folder and its cursor, OneDrive through delta
// next links and a closing delta link. Positions are opaque texts, stored
// as received and sent back unchanged.

#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "cloud/cloud_error.hpp"
#include "models/change_item.hpp"

namespace quillmoor::cloud::dropbox_api {
class DropboxClient;
}
namespace quillmoor::cloud::graph_api {
class GraphClient;
}

namespace quillmoor::cloud::paging {

struct ChangePage {
    // The page's entries as changes, in page order, none left out.
    std::vector<models::change_item::ChangeItem> changes;
    // Where the next request continues, and what a checkpoint stores.
    std::optional<std::string> position;
    bool last = false;
    // On the last page, the token that starts the next synchronisation
    // (none when OneDrive sent no delta link).
    std::optional<std::string> final_token;
};

// Without a position the whole account from its root; with one, onwards.
asio::awaitable<types::Result<ChangePage>> next_dropbox_page(const dropbox_api::DropboxClient& client,
                                                             std::optional<std::string> position);
asio::awaitable<types::Result<ChangePage>> next_graph_page(const graph_api::GraphClient& client,
                                                           std::optional<std::string> position);

// The provider no longer knows the stored position: Dropbox answers 409,
// Graph 410; a full listing starts over.
bool dropbox_position_expired(const types::CloudError& error);
bool graph_position_expired(const types::CloudError& error);

} // namespace quillmoor::cloud::paging
