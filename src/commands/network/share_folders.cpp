// "create_network_folder" and "delete_network_folder": a folder made or
// removed on a share, the catalogue kept in step, under the operation lock
// like every other file-changing operation. Every failure is an answer.
// Folders come as the share names them or as the window does, below
// "/cloud-source/{id}".

#include "commands/command_registry.hpp"
#include "commands/file_operations/remote_root.hpp"
#include "commands/network/network_commands.hpp"
#include "commands/source/network_course.hpp"
#include "commands/source/source_work.hpp"
#include "network/retry/retry.hpp"
#include "network/sync/sync_support.hpp"
#include "operations/lock.hpp"
#include "operations/types/results.hpp"
#include "persistence/folders/file_deletions.hpp"
#include "persistence/folders/folders.hpp"

namespace quillmoor::commands::network {

namespace {

namespace net = ::quillmoor::network;
using operations::types::CreateFolderResult;
using operations::types::DeleteFolderResult;

// What each call on the share needs. The callers keep it in their coroutine frame, because the
// retried calls refer to its members until they finish.
struct Endpoint {
    std::shared_ptr<net::connector::NetworkConnector> connector;
    net::connector::ConnectionContext context;
};

// The share's connector and connection context, or the text of why not.
asio::awaitable<std::expected<Endpoint, std::string>> resolve_endpoint(const source::NetworkWork& work,
                                                                       std::int64_t source_id) {
    // The checks run from the stored row outwards: a source that is not a share is turned away
    // before a connector is looked up or the secret reader is used.
    CO_TRY_ASSIGN(auto stored, source::stored_source(work.db, source_id));
    if (!stored.network()) co_return std::unexpected("Not a network source");
    CO_TRY_ASSIGN(auto connector, source::network_connector_for(work, stored));
    auto building = net::sync::connection_context(stored, work.read_secret);
    auto context = co_await std::move(building);
    if (!context) co_return std::unexpected(context.error().display());
    co_return Endpoint{std::move(connector), std::move(*context)};
}

// Puts a name below a parent folder. An empty parent gives the bare name, "docs//" and "a" give
// "docs/a", and "/" and "a" give "/a", because the slashes are stripped before one is added back.
std::string joined_path(std::string parent, const std::string& name) {
    if (parent.empty()) return name;
    while (!parent.empty() && parent.back() == '/') parent.pop_back();
    return parent + "/" + name;
}

// The row's display name: "docs/a" gives "a", a path without a slash is returned whole, and one
// that ends in a slash gives an empty string.
std::string last_segment(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Answers the failure's text; nothing when the folder was made.
asio::awaitable<std::optional<std::string>> make_folder(const source::NetworkWork& work, std::int64_t source_id,
                                                        const std::string& path) {
    auto resolving = resolve_endpoint(work, source_id);
    auto endpoint = co_await std::move(resolving);
    if (!endpoint) co_return endpoint.error();
    auto& [connector, context] = *endpoint;
    // with_retry may call the lambda more than once. It refers to connector, context and path,
    // which stay valid because this coroutine does not end before the await does.
    auto looking = net::retry::with_retry(
        "stat", [&] { return connector->stat(context, path); }, work.sleep);
    auto existing = co_await std::move(looking);
    // The look-up has three outcomes: an error ends the call, an entry under that name ends it as
    // a duplicate, and an empty result lets the creation go ahead.
    if (!existing) co_return existing.error().display();
    // create_network_folder searches the failure's text for "already exists", so a change to this
    // wording would turn the duplicate answer into a plain error.
    if (*existing) co_return "Folder already exists";
    auto creating = net::retry::with_retry(
        "create_folder", [&] { return connector->create_folder(context, path); }, work.sleep);
    auto created = co_await std::move(creating);
    if (!created) co_return created.error().display();
    // The folder exists on the share now; a missing row comes back with the next sync.
    (void)persistence::folders::insert_folder(work.db, source_id, path, last_segment(path));
    co_return std::nullopt;
}

// Bad arguments or missing state fail the command itself. Once the lock is held, each outcome is a
// CreateFolderResult, so the caller has to look at its type and not just at whether the command
// succeeded.
asio::awaitable<CommandOutput> create_network_folder(CommandCall call) {
    CO_TRY_ASSIGN(auto source_id, source::source_id_arg(call, "sourceId"));
    CO_TRY_ASSIGN(auto parent, call.arg<std::string>("parentPath"));
    CO_TRY_ASSIGN(auto name, call.arg<std::string>("folderName"));
    CO_TRY_ASSIGN(auto work, source::network_work(call));
    CO_TRY_ASSIGN(auto lock, call.state<operations::lock::FileOperationLock>("lock"));
    // The parent is first put into the share's own form, so the joined path can be used both on
    // the share and in the catalogue row.
    auto path = joined_path(file_operations::share_folder_of(parent, source_id), name);
    auto waiting = lock->acquire();
    // The variable is not read again but must stay in scope: it holds the lock until the coroutine
    // ends, which keeps the look-up, the creation and the new row together as one operation.
    auto held = co_await std::move(waiting);
    auto making = make_folder(work, source_id, path);
    auto failure = co_await std::move(making);
    if (!failure) co_return nlohmann::ordered_json(CreateFolderResult{CreateFolderResult::Type::Success, path});
    // The match is on text, so a connector error that contains these words is answered as
    // AlreadyExists too.
    if (failure->find("already exists") != std::string::npos)
        co_return nlohmann::ordered_json(CreateFolderResult{CreateFolderResult::Type::AlreadyExists, ""});
    co_return nlohmann::ordered_json(CreateFolderResult{CreateFolderResult::Type::Error, *failure});
}

// Leaves the second field empty; the SourceRoot answer is the one that fills it, with the source's
// name.
DeleteFolderResult delete_error(std::string message) {
    return {DeleteFolderResult::Type::Error, "", std::move(message)};
}

// Works from the share inwards: the folder goes first, then the file rows, then the folder rows.
// If the share refuses, the catalogue is left as it was and still matches it.
asio::awaitable<DeleteFolderResult> remove_folder(const source::NetworkWork& work, std::int64_t source_id,
                                                  const std::string& path) {
    // Read here for the name used in the SourceRoot answer; resolve_endpoint reads the row again
    // for its own use.
    auto stored = source::stored_source(work.db, source_id);
    if (!stored) co_return delete_error(stored.error());
    // Both spellings of the share's root are refused before any connection is made, since a delete
    // there would take the content of the whole source.
    if (path.empty() || path == "/")
        co_return DeleteFolderResult{
            DeleteFolderResult::Type::SourceRoot, stored->name,
            fmt::format("\"{}\" is one of your Sources. Quillmoor won't delete it \xE2\x80\x94 to stop using it, "
                        "remove it under Sources.",
                        stored->name)};
    auto resolving = resolve_endpoint(work, source_id);
    auto endpoint = co_await std::move(resolving);
    if (!endpoint) co_return delete_error(endpoint.error());
    auto deleting = net::retry::delete_idempotent(endpoint->connector, endpoint->context, path, work.sleep);
    auto deleted = co_await std::move(deleting);
    if (!deleted) co_return delete_error(deleted.error().display());
    // Reached only after the share has reported the delete as done. An error here is still
    // answered as an error, although the folder itself is already gone.
    auto files = persistence::folders::delete_files_under_path(work.db, source_id, path);
    if (!files) co_return delete_error(files.error().display());
    (void)persistence::folders::delete_folders_under_path(work.db, source_id, path);
    co_return DeleteFolderResult{DeleteFolderResult::Type::Success, "", ""};
}

asio::awaitable<CommandOutput> delete_network_folder(CommandCall call) {
    CO_TRY_ASSIGN(auto source_id, source::source_id_arg(call, "sourceId"));
    CO_TRY_ASSIGN(auto given, call.arg<std::string>("folderPath"));
    CO_TRY_ASSIGN(auto work, source::network_work(call));
    CO_TRY_ASSIGN(auto lock, call.state<operations::lock::FileOperationLock>("lock"));
    // Translated before the root check in remove_folder, so that the check sees the share's own
    // path whichever form the caller sent.
    auto path = file_operations::share_folder_of(given, source_id);
    auto waiting = lock->acquire();
    // Kept in scope for the same reason as in create_network_folder: the lock has to last until
    // the rows are removed.
    auto held = co_await std::move(waiting);
    auto removing = remove_folder(work, source_id, path);
    // Refusals and errors are values of DeleteFolderResult, so from here on the command itself
    // succeeds and the type field tells the outcome.
    co_return nlohmann::ordered_json(co_await std::move(removing));
}

} // namespace

void register_share_folder_commands(CommandRegistry& registry) {
    registry.add_catalogue("create_network_folder", create_network_folder);
    registry.add_catalogue("delete_network_folder", delete_network_folder);
}

} // namespace quillmoor::commands::network
