/*
 * Finds the web link of a file in a cloud source. The command decodes its arguments and hands them
 * to resolve_cloud_file_link, which loads the source on the blocking pool and first tries to form
 * the link without a token. Only when that yields nothing does it open the drive and ask the
 * provider. A failure at any step ends the chain with a message for the interface.
 */
#include "commands/cloud_links.hpp"

#include "cloud/accounts/authenticated.hpp"
#include "cloud/drive/providers.hpp"
#include "commands/command_registry.hpp"
#include "persistence/sources/sources.hpp"
#include "support/json.hpp"
#include "support/runtime.hpp"

namespace quillmoor::commands::file {

namespace {

using cloud::types::CloudError;
using cloud::types::CloudErrorKind;
using models::source::Source;

// A source that is returned has cloud() set, so the caller may dereference it without a check. A
// failed read, an absent row and a source of another kind all give messages with the same prefix.
std::expected<Source, std::string> cloud_source(const persistence::store::Database& db, std::int64_t source_id) {
    auto source = persistence::sources::get_source(db, source_id);
    if (!source) return std::unexpected("Source not found or not a cloud source: " + source.error());
    if (!*source || !(*source)->cloud())
        return std::unexpected(std::string("Source not found or not a cloud source: Query returned no rows"));
    return std::move(**source);
}

// The two kinds the user can act on get a fixed sentence; the others show the error's own text
// after a prefix.
std::string link_message(const CloudError& error) {
    if (error.kind == CloudErrorKind::AuthRequired) return "Session expired. Please re-authenticate.";
    if (error.kind == CloudErrorKind::RateLimited) return "Rate limited. Please try again later.";
    return "Failed to get link: " + error.display();
}

asio::awaitable<CommandOutput> get_cloud_file_link(CommandCall call) {
    CO_TRY_ASSIGN(auto path, call.arg<std::string>("path"));
    CO_TRY_ASSIGN(auto source_id, call.arg<std::int64_t>("sourceId"));
    CO_TRY_ASSIGN(auto remote_id, call.arg<std::string>("remoteId"));
    CO_TRY_ASSIGN(auto access, remote_access(call));
    auto resolving = resolve_cloud_file_link(std::move(access), source_id, std::move(remote_id), std::move(path));
    auto link = co_await std::move(resolving);
    if (!link) co_return std::unexpected(std::move(link.error()));
    co_return nlohmann::ordered_json(*link);
}

} // namespace

asio::awaitable<std::expected<std::string, std::string>>
resolve_cloud_file_link(RemoteAccess access, std::int64_t source_id, std::string remote_id, std::string path) {
    // The lambda runs on a pool thread, so it carries its own copies of the database handle and
    // the id.
    auto read = [db = access.db, source_id] { return cloud_source(db, source_id); };
    auto reading = access.runtime->run_blocking(std::move(read));
    auto source = co_await std::move(reading);
    if (!source) co_return std::unexpected(std::move(source.error()));
    const auto& account = *source->cloud();
    cloud::drive::ItemRef item{std::move(path), std::move(remote_id)};
    // This comes before open_drive so that a provider able to form the link by itself costs no
    // token refresh. The item is not moved here because web_link below still needs it.
    if (auto link = cloud::drive::provider_for(account.provider).link_without_token(item)) co_return std::move(*link);
    auto opening = cloud::accounts::open_drive(*access.runtime, account.account_id, account.provider, access.tokens);
    auto drive = co_await std::move(opening);
    if (!drive) co_return std::unexpected(std::move(drive.error()));
    auto asking = (*drive)->web_link(std::move(item));
    auto link = co_await std::move(asking);
    if (!link) co_return std::unexpected(link_message(link.error()));
    co_return std::move(*link);
}

} // namespace quillmoor::commands::file

namespace quillmoor::commands {

void register_cloud_link_commands(CommandRegistry& registry) {
    registry.add_async("get_cloud_file_link", file::get_cloud_file_link);
}

} // namespace quillmoor::commands
