// "list_cloud_folders": the direct subfolders of an account's root or of
// one folder, asked of the provider live, every page of them.

#include <optional>

#include "cloud/accounts/authenticated.hpp"
#include "cloud/drive/providers.hpp"
#include "commands/command_registry.hpp"
#include "commands/source/cloud_course.hpp"
#include "commands/source/source_commands.hpp"
#include "commands/source/source_work.hpp"
#include "support/runtime.hpp"

namespace quillmoor::commands::source {

namespace {

using Folders = nlohmann::ordered_json;

// Every page of the folder's entries, folders only, each with the text the
// provider addresses it by: what a later call sends back as its parent.
asio::awaitable<CommandOutput> list_folders(const cloud::drive::Provider& provider, const cloud::drive::Drive& drive,
                                            cloud::drive::ItemRef parent) {
    Folders out = Folders::array();
    std::optional<std::string> cursor;
    do {
        auto page = co_await drive.list_page(parent, std::move(cursor));
        if (!page) co_return std::unexpected("Failed to list folders: " + page.error().error.display());
        for (const auto& entry : page->entries)
            if (entry.is_folder) out.push_back({{"id", provider.address_of(entry.ref)}, {"name", entry.name}});
        cursor = std::move(page->cursor);
    } while (cursor);
    co_return out;
}

asio::awaitable<CommandOutput> list_cloud_folders(CommandCall call) {
    CO_TRY_ASSIGN(auto id, source_id_arg(call, "sourceId"));
    CO_TRY_ASSIGN(auto parent, call.arg<std::optional<std::string>>("parentId"));
    CO_TRY_ASSIGN(auto work, cloud_work(call));
    CO_TRY_ASSIGN(auto source, stored_source(work.sync.db, id));
    const auto* cloud = source.cloud();
    if (!cloud) co_return std::unexpected("Source is not a cloud source");
    auto opening = cloud::accounts::open_drive(call.runtime(), cloud->account_id, cloud->provider, work.sync.tokens);
    auto drive = co_await std::move(opening);
    if (!drive) co_return std::unexpected(drive.error());
    const auto& provider = cloud::drive::provider_for(cloud->provider);
    // Without a parent, the account's root.
    auto folder = parent ? provider.ref_of(std::move(*parent)) : cloud::drive::ItemRef{"", "root"};
    auto listing = list_folders(provider, **drive, std::move(folder));
    co_return co_await std::move(listing);
}

} // namespace

void register_cloud_folder_commands(CommandRegistry& registry) {
    registry.add_catalogue("list_cloud_folders", list_cloud_folders);
}

} // namespace quillmoor::commands::source
