#pragma once

// The routes of the file commands on which a network share takes part:
// files copied or moved to and from shares, share files deleted and
// renamed, share folders renamed, and outside files uploaded into a share.
// Each runs under the operation lock like the local routes.

#include <cstdint>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "commands/command_registry.hpp"
#include "commands/file_operations/folder_transfer.hpp"
#include "commands/file_operations/frame.hpp"
#include "operations/network_ops/endpoint.hpp"
#include "operations/types/destination.hpp"

namespace quillmoor::commands::file_operations {

using operations::network_ops::ShareServices;

// The catalogue, connector registry, secret reader and runtime of the call.
std::expected<ShareServices, std::string> share_services_of(const CommandCall& call);

// The frame of a share route: the lock held around `body`, then each
// affected source's count announced, whatever the body answered.
asio::awaitable<CommandOutput> run_share_operation(Services services,
                                                   std::function<std::vector<std::int64_t>()> affected,
                                                   std::function<asio::awaitable<CommandOutput>()> body);

// Whether a copy or move of these files to this destination involves a
// share: a share destination, or a file whose source is a share.
bool involves_share(const persistence::store::Database& db, const std::vector<std::int64_t>& file_ids,
                    const operations::types::Destination& destination);

// What "copy_files_to" and "move_files_to" do when a share takes part.
struct ShareFilesRequest {
    std::vector<std::int64_t> file_ids;
    operations::types::Destination destination;
    operations::types::Resolutions answers;
    bool cross_source_confirmed = false;
    bool move = false;
};
asio::awaitable<CommandOutput> share_files_to(CommandCall call, ShareFilesRequest request);

// The same decided from the call: none when no share takes part.
asio::awaitable<std::optional<CommandOutput>> share_files_route(CommandCall call, std::vector<std::int64_t> file_ids,
                                                                operations::types::Destination destination, bool move);

// The share files among `file_ids` deleted on their shares: the ids whose
// files are gone (an absent file counts as gone), the names to report and
// the failures. Files of other sources are left to the caller.
struct ShareDeletions {
    std::vector<std::int64_t> deleted;
    std::vector<std::string> names;
    std::vector<operations::types::FailedFile> failed;
};
asio::awaitable<ShareDeletions> delete_share_files(const ShareServices& services,
                                                   const std::vector<std::int64_t>& file_ids);

// Whether the file's source is a share (an unreadable row is not).
bool is_share_file(const persistence::store::Database& db, std::int64_t file_id);

// "rename_file" of a share file.
asio::awaitable<CommandOutput> rename_share_file(ShareServices services, std::int64_t file_id, std::string new_name);

// "rename_folder" of a folder on a share.
asio::awaitable<CommandOutput> rename_share_folder(ShareServices services, std::int64_t source_id,
                                                   std::string folder_path, std::string new_name);

// "copy_folder_to" and "move_folder_to" when a share is at either end, in
// their frame; none when no share takes part.
asio::awaitable<std::optional<CommandOutput>> share_folder_transfer(CommandCall call, FolderRequest request, bool move);

// "import_external_files_to_network".
void register_share_imports(CommandRegistry& registry);

} // namespace quillmoor::commands::file_operations
