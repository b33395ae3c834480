#pragma once

// Single-item changes on a cloud account: a new folder, a rename in place
// and a delete. Callers keep the catalogue in step.

#include <optional>
#include <string>
#include <vector>

#include "operations/cloud/drive_access.hpp"

namespace quillmoor::operations::cloud {

// A new folder `folder_name` in `parent`; gives its reference, path and id alike.
asio::awaitable<Outcome<ItemRef>> create_folder(support::Runtime& runtime, std::string account_id, ItemRef parent,
                                                std::string folder_name, CloudProvider provider);

asio::awaitable<Outcome<void>> rename_file(support::Runtime& runtime, std::string account_id, ItemRef item,
                                           std::string new_name, CloudProvider provider);

asio::awaitable<Outcome<void>> delete_file(support::Runtime& runtime, std::string account_id, ItemRef item,
                                           CloudProvider provider);

// Deletes `items` in order with one drive; the first failure ends the
// list. Gives how many went and that failure, if any.
struct DeletedItems {
    std::size_t deleted = 0;
    std::optional<std::string> failure;
};
asio::awaitable<DeletedItems> delete_files(support::Runtime& runtime, std::string account_id,
                                           std::vector<ItemRef> items, CloudProvider provider);

} // namespace quillmoor::operations::cloud
