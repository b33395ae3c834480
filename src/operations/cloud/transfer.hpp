#pragma once

// The bytes of one file between the local disk and a cloud account.
// Neither function touches the catalogue; callers record what moved.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "operations/cloud/drive_access.hpp"

namespace quillmoor::operations::cloud {

// The item a provider made, as it reports it.
using CloudUploadResult = drive::PlacedItem;

// Puts `local_path` into `folder` as `file_name`; `keep_existing` never
// replaces an item of that name. The file is streamed, never held whole.
asio::awaitable<Outcome<CloudUploadResult>> upload_to_cloud(support::Runtime& runtime, std::string local_path,
                                                            std::string account_id, ItemRef folder,
                                                            std::string file_name, CloudProvider provider,
                                                            bool keep_existing, std::stop_token cancel = {});

// A catalogued size as a listed one: none when the row holds none or 0
// (an empty file and an unknown size look alike there).
std::optional<std::uint64_t> listed_size(std::optional<std::int64_t> catalogued);

// Writes the cloud file `item` to `dest_path`, replacing a file there
// only once the download is complete and of the size the answer declares
// (or, without one, `listed_size`, the listing's when known). The bytes are
// written once, to a partial name beside `dest_path`, which is gone
// afterwards whatever happened.
asio::awaitable<Outcome<void>> download_to_local(support::Runtime& runtime, std::string account_id, ItemRef item,
                                                 std::string dest_path, CloudProvider provider,
                                                 std::optional<std::uint64_t> listed_size, std::stop_token cancel = {});

} // namespace quillmoor::operations::cloud
