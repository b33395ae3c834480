#pragma once

// Single-item changes on a cloud account: a new folder, a rename in place
// and a delete. Callers keep the catalogue in step.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "operations/cloud/tokens.hpp"

namespace quillmoor::operations::cloud {

// A new folder `folder_name` in `parent_ref`; gives its id and path.
asio::awaitable<Outcome<std::pair<std::string, std::string>>>
create_folder(support::Runtime& runtime, std::string account_id, std::string parent_ref, std::string folder_name,
              CloudProvider provider);

asio::awaitable<Outcome<void>> rename_file(support::Runtime& runtime, std::string account_id, std::string item_ref,
                                           std::string new_name, CloudProvider provider);

asio::awaitable<Outcome<void>> delete_file(support::Runtime& runtime, std::string account_id, std::string item_ref,
                                           CloudProvider provider);

// Deletes `item_refs` in order with one client; the first failure ends the
// list. Gives how many went and that failure, if any.
struct DeletedItems {
    std::size_t deleted = 0;
    std::optional<std::string> failure;
};
asio::awaitable<DeletedItems> delete_files(support::Runtime& runtime, std::string account_id,
                                           std::vector<std::string> item_refs, CloudProvider provider);

// The Dropbox path of `item_ref` renamed to `new_name` in its own folder.
std::string dropbox_renamed_path(const std::string& item_ref, const std::string& new_name);

} // namespace quillmoor::operations::cloud
