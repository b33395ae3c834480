/*
 * Binds command names to the code that carries them out. A typical handler reads its arguments,
 * picks a route from the database rows or the destination, and either passes the whole call to a
 * remote route or gives a body to an operation runner. Copies, moves and single renames try
 * network shares first, then cloud drives, then the local disk. Bodies hold copies of their data,
 * since handlers go on using or moving the originals. Beside the body goes a function that lists
 * source ids, which is how a runner learns what the work touches.
 */
#include "commands/file_operations/register.hpp"

#include <algorithm>

#include "commands/command_registry.hpp"
#include "commands/file_operations/batch_rename.hpp"
#include "commands/file_operations/cloud_folders.hpp"
#include "commands/file_operations/cloud_items.hpp"
#include "commands/file_operations/cloud_routes.hpp"
#include "commands/file_operations/copy_move_files.hpp"
#include "commands/file_operations/delete_items.hpp"
#include "commands/file_operations/folder_transfer.hpp"
#include "commands/file_operations/import_files.hpp"
#include "commands/file_operations/network_routes.hpp"
#include "commands/file_operations/outcomes.hpp"
#include "commands/file_operations/remote_batch_rename.hpp"
#include "commands/file_operations/remote_deletions.hpp"
#include "commands/file_operations/rename_items.hpp"
#include "operations/local/folder_copy_journal.hpp"
#include "operations/local/folders.hpp"
#include "persistence/db/database.hpp"
#include "persistence/rename_undo/rename_undo.hpp"
#include "persistence/sources/sources.hpp"
#include "support/log.hpp"

namespace quillmoor::commands::file_operations {

namespace {

using Ids = std::vector<std::int64_t>;
using Paths = std::vector<std::string>;
using persistence::Connection;

auto logger() { return support::log::get("quillmoor_lib::commands::file_operations"); }

// Packs the lookup for later: affected_sources runs when the returned function is called, not when
// the handler builds it. The ids and paths are owned by the closure, so they outlast the handler's
// locals. `s` is copied, and the database is reached through it at the time of the call.
std::function<Ids()> noting(Services s, Ids ids, Paths paths) {
    return [s, ids = std::move(ids), paths = std::move(paths)] { return affected_sources(*s.db, ids, paths); };
}

// For operations that report no sources through the runner, such as the renames and create_folder.
// The runner still needs something to call, so this gives it a function with an empty answer.
std::function<Ids()> nothing_to_note() {
    return [] { return Ids{}; };
}

// The local end of both file routes, reached after the share and cloud checks have declined. The
// callers fill in the ids and destination; the conflict answers and the move confirmation are read
// here, so both routes treat them alike.
asio::awaitable<CommandOutput> run_files_to_folder(CommandCall call, FilesToFolder request, bool move) {
    CO_TRY_ASSIGN(request.answers, resolutions_arg(call));
    if (move) {
        CO_TRY_ASSIGN(auto confirmed, call.arg<std::optional<bool>>("crossSourceConfirmed"));
        // A missing "crossSourceConfirmed" counts as not confirmed. Copies don't read the argument
        // and keep the request's default.
        request.cross_source_confirmed = confirmed.value_or(false);
    }
    CO_TRY_ASSIGN(auto s, services_of(call));
    Paths touched;
    touched.push_back(request.destination);
    // The ids are copied rather than moved out, because the body below takes its own copy of the
    // whole request and still needs them.
    auto sources = noting(s, request.file_ids, touched);
    auto body = [s, request, move] { return move ? move_files_body(s, request) : copy_files_body(s, request); };
    auto run = run_operation(call, s, std::move(sources), std::move(body));
    co_return co_await std::move(run);
}

// Serves "copy_files" and "move_files", where the destination is a plain path. The order of the
// checks decides who does the work: shares, then cloud, then disk. The call and the request are
// moved away just on the branch that ends the function, because a declined route must leave them
// whole for the next one.
asio::awaitable<CommandOutput> files_to_folder(CommandCall call, bool move) {
    FilesToFolder request;
    CO_TRY_ASSIGN(request.file_ids, call.arg<Ids>("fileIds"));
    CO_TRY_ASSIGN(request.destination, call.arg<std::string>("destinationPath"));
    // The path is wrapped as a local destination so that the share and cloud checks can take the
    // same type they get from files_to_destination.
    operations::types::Destination destination{operations::types::Destination::Local{request.destination}};
    auto share_route = share_files_route(call, request.file_ids, destination, move);
    // An empty optional means that no share is involved and the search for a route goes on; a
    // value is the finished answer, be it a success or an error.
    if (auto routed = co_await std::move(share_route)) co_return std::move(*routed);
    CO_TRY_ASSIGN(auto db, call.state<persistence::store::Database>("db"));
    if (is_cloud_file_route(*db, request.file_ids, destination)) {
        auto routed =
            cloud_files_to_destination(std::move(call), std::move(request.file_ids), std::move(destination), move);
        co_return co_await std::move(routed);
    }
    auto run = run_files_to_folder(std::move(call), std::move(request), move);
    co_return co_await std::move(run);
}

// The page's copy and move of files to a destination of any kind; a local
// one is the folder "copy_files" and "move_files" place files into.
asio::awaitable<CommandOutput> files_to_destination(CommandCall call, bool move) {
    FilesToFolder request;
    CO_TRY_ASSIGN(request.file_ids, call.arg<Ids>("fileIds"));
    CO_TRY_ASSIGN(auto destination, call.arg<operations::types::Destination>("destination"));
    auto share_route = share_files_route(call, request.file_ids, destination, move);
    if (auto routed = co_await std::move(share_route)) co_return std::move(*routed);
    // What no share takes part in and does not stay on disk is a cloud route.
    CO_TRY_ASSIGN(auto db, call.state<persistence::store::Database>("db"));
    // A destination that is not local goes to the cloud route without a look at the rows. The row
    // check matters for the opposite direction, files on a drive going to a local folder. Past
    // this test local() is not null, which the dereference below relies on.
    if (!destination.local() || is_cloud_file_route(*db, request.file_ids, destination)) {
        auto routed =
            cloud_files_to_destination(std::move(call), std::move(request.file_ids), std::move(destination), move);
        co_return co_await std::move(routed);
    }
    request.destination = destination.local()->path;
    // Marks the request as coming from the "_to" commands; files_to_folder leaves the field at its
    // default.
    request.any_destination = true;
    auto run = run_files_to_folder(std::move(call), std::move(request), move);
    co_return co_await std::move(run);
}

// Four commands share two coroutines, with the flag choosing copy (false) or move (true). The
// plain lambdas move the call into the coroutine's parameter, so it lives in the coroutine's own
// frame after the lambda has returned.
void register_file_moves(CommandRegistry& registry) {
    registry.add_catalogue("copy_files", [](CommandCall call) { return files_to_folder(std::move(call), false); });
    registry.add_catalogue("move_files", [](CommandCall call) { return files_to_folder(std::move(call), true); });
    registry.add_catalogue("copy_files_to",
                           [](CommandCall call) { return files_to_destination(std::move(call), false); });
    registry.add_catalogue("move_files_to",
                           [](CommandCall call) { return files_to_destination(std::move(call), true); });
    // Answers directly instead of going through run_operation, so the check does not pass through
    // the runner that the copies and moves use.
    registry.add_catalogue("check_cross_source", [](CommandCall call) -> asio::awaitable<CommandOutput> {
        CO_TRY_ASSIGN(auto ids, call.arg<Ids>("fileIds"));
        CO_TRY_ASSIGN(auto destination, call.arg<std::string>("destinationPath"));
        CO_TRY_ASSIGN(auto s, services_of(call));
        co_return check_cross_source_body(s, ids, destination);
    });
}

void register_deletions(CommandRegistry& registry) {
    registry.add_catalogue("delete_files", [](CommandCall call) -> asio::awaitable<CommandOutput> {
        CO_TRY_ASSIGN(auto ids, call.arg<Ids>("fileIds"));
        CO_TRY_ASSIGN(auto s, services_of(call));
        // Has to come before the local body is built: the remote route takes over both the call
        // and the ids, and returns from inside this branch.
        if (is_remote_deletion(*s.db, ids)) {
            auto routed = remote_delete_files(std::move(call), std::move(ids));
            co_return co_await std::move(routed);
        }
        auto body = [s, ids] { return delete_files_body(s, ids); };
        auto run = run_operation(call, s, noting(s, ids, {}), std::move(body));
        co_return co_await std::move(run);
    });
    registry.add_catalogue("delete_folder", [](CommandCall call) -> asio::awaitable<CommandOutput> {
        CO_TRY_ASSIGN(auto path, call.arg<std::string>("folderPath"));
        CO_TRY_ASSIGN(auto s, services_of(call));
        // The path is copied into the body because it is used again below to name the touched
        // folder.
        auto body = [s, path] {
            return answer_record(delete_folder_with(path, *s.db, operations::local::delete_folder));
        };
        Paths touched;
        touched.push_back(path);
        auto run = run_operation(call, s, noting(s, {}, touched), std::move(body));
        co_return co_await std::move(run);
    });
    registry.add_catalogue("delete_folders", [](CommandCall call) -> asio::awaitable<CommandOutput> {
        CO_TRY_ASSIGN(auto paths, call.arg<Paths>("folderPaths"));
        CO_TRY_ASSIGN(auto s, services_of(call));
        // One folder's failure does not end the loop; its outcome is stored and the next folder is
        // tried, in the order given. For three folders of which one is missing,
        // folder_batch_result counts two deleted and lists one "Folder not found". The text turns
        // into an error for the whole batch when none could be deleted.
        auto body = [s, paths] {
            std::vector<std::pair<std::string, DeleteFolderResult>> outcomes;
            for (const auto& path : paths)
                outcomes.emplace_back(path, delete_folder_with(path, *s.db, operations::local::delete_folder));
            return answer_record(folder_batch_result(outcomes));
        };
        auto run = run_operation(call, s, noting(s, {}, paths), std::move(body));
        co_return co_await std::move(run);
    });
}

// Collects the arguments that the copy and the move of a folder have in common. It stops at the
// first one that cannot be read and returns that error, so a FolderRequest that comes back is
// complete.
std::expected<FolderRequest, std::string> folder_request(const CommandCall& call) {
    FolderRequest request;
    request.source_id = TRY(call.arg<std::int64_t>("sourceId"));
    request.folder_path = TRY(call.arg<std::string>("folderPath"));
    request.destination = TRY(call.arg<operations::types::Destination>("destination"));
    request.is_cloud = TRY(call.arg<bool>("isCloud"));
    request.cloud_folder_id = TRY(call.arg<std::optional<std::string>>("cloudFolderId"));
    request.answers = TRY(resolutions_arg(call));
    // Kept apart from `answers`, because an empty list of answers and no list at all are different
    // cases: unresolved_folder_conflict reports conflicts for the first and a plain error for the
    // second.
    request.answers_given = resolutions_given(call);
    return request;
}

asio::awaitable<CommandOutput> folder_transfer(CommandCall call, bool move) {
    CO_TRY_ASSIGN(auto request, folder_request(call));
    auto share_route = share_folder_transfer(call, request, move);
    if (auto routed = co_await std::move(share_route)) co_return std::move(*routed);
    CO_TRY_ASSIGN(auto s, services_of(call));
    // A folder of a cloud source is on its drive, whatever the page said.
    if (source_type_of(*s.db, request.source_id) == "cloud") request.is_cloud = true;
    // Must follow the correction above, since the test reads the corrected request. With a cloud
    // source and "isCloud" sent as false, the flag is already true here. The correction works in
    // one direction: a true sent by the page stays true for other sources.
    if (is_cloud_folder_route(*s.db, request)) {
        auto routed = cloud_folder_transfer(std::move(call), std::move(request), move);
        co_return co_await std::move(routed);
    }
    Paths touched;
    // A destination without a local path adds nothing, which leaves the source id as the one entry
    // the function below is sure to report.
    if (auto* local = request.destination.local()) touched.push_back(local->path);
    // The lookup goes by the destination path, which need not lead to the folder's own source, so
    // that id is added when missing. Affected ids 4 and 7 with source 2 become 2, 4, 7; with
    // source 7 they stay 4, 7, so the id is not listed twice.
    std::function<Ids()> sources = [s, request, touched] {
        Ids ids = affected_sources(*s.db, {}, touched);
        if (std::find(ids.begin(), ids.end(), request.source_id) == ids.end())
            ids.insert(ids.begin(), request.source_id);
        return ids;
    };
    auto body = [s, request, move] { return move ? move_folder_to_body(s, request) : copy_folder_to_body(s, request); };
    auto run = run_operation(call, s, std::move(sources), std::move(body));
    co_return co_await std::move(run);
}

void register_folder_transfers(CommandRegistry& registry) {
    registry.add_catalogue("copy_folder_to", [](CommandCall call) { return folder_transfer(std::move(call), false); });
    registry.add_catalogue("move_folder_to", [](CommandCall call) { return folder_transfer(std::move(call), true); });
    // The folder copies earlier runs left incomplete, for the page to tell once at start.
    registry.add_catalogue("take_unfinished_folder_copies", [](const CommandCall&) -> CommandOutput {
        // Created as an array from the start, so that having no unfinished copies is answered with
        // [] and not with null.
        auto out = nlohmann::ordered_json::array();
        for (const auto& copy : operations::local::take_unfinished_folder_copies())
            out.push_back({{"from", copy.from}, {"to", copy.to}});
        return out;
    });
}

void register_renames(CommandRegistry& registry) {
    registry.add_catalogue("rename_file", [](CommandCall call) -> asio::awaitable<CommandOutput> {
        CO_TRY_ASSIGN(auto id, call.arg<std::int64_t>("fileId"));
        CO_TRY_ASSIGN(auto name, call.arg<std::string>("newName"));
        CO_TRY_ASSIGN(auto s, services_of(call));
        // Share services are fetched inside this branch, so a rename on disk or on a drive does
        // not depend on them. Share work also goes through run_share_operation, which takes no
        // call, unlike run_operation.
        if (is_share_file(*s.db, id)) {
            CO_TRY_ASSIGN(auto shares, share_services_of(call));
            auto body = [shares, id, name] { return rename_share_file(shares, id, name); };
            auto run = run_share_operation(s, nothing_to_note(), std::move(body));
            co_return co_await std::move(run);
        }
        // The last check before the disk: an id that is neither on a share nor on a drive falls
        // through to rename_file_body.
        if (is_cloud_file(*s.db, id)) {
            auto routed = cloud_rename_file(std::move(call), id, std::move(name));
            co_return co_await std::move(routed);
        }
        auto body = [s, id, name] { return rename_file_body(s, id, name); };
        auto run = run_operation(call, s, nothing_to_note(), std::move(body));
        co_return co_await std::move(run);
    });
    registry.add_catalogue("rename_folder", [](CommandCall call) -> asio::awaitable<CommandOutput> {
        CO_TRY_ASSIGN(auto source_id, call.arg<std::int64_t>("sourceId"));
        CO_TRY_ASSIGN(auto path, call.arg<std::string>("folderPath"));
        CO_TRY_ASSIGN(auto name, call.arg<std::string>("newName"));
        CO_TRY_ASSIGN(auto cloud_id, call.arg<std::optional<std::string>>("cloudFolderId"));
        CO_TRY_ASSIGN(auto s, services_of(call));
        // The lookup itself can fail, and that is kept apart from a "no": a failed lookup must not
        // let a share folder slip through to the local rename.
        CO_TRY_ASSIGN(auto on_share, persistence::sources::is_network_source(*s.db, source_id));
        if (on_share) {
            CO_TRY_ASSIGN(auto shares, share_services_of(call));
            auto body = [shares, source_id, path, name] { return rename_share_folder(shares, source_id, path, name); };
            auto run = run_share_operation(s, nothing_to_note(), std::move(body));
            co_return co_await std::move(run);
        }
        if (is_cloud_folder_rename(*s.db, source_id, cloud_id)) {
            // Without a cloud id the path stands in as the reference. It has to be built in a
            // statement of its own before the call below, which moves `path` away.
            std::string ref = cloud_id.value_or(path);
            auto routed =
                cloud_rename_folder(std::move(call), source_id, std::move(path), std::move(name), std::move(ref));
            co_return co_await std::move(routed);
        }
        auto body = [s, source_id, path, name] { return rename_folder_body(s, source_id, path, name); };
        auto run = run_operation(call, s, nothing_to_note(), std::move(body));
        co_return co_await std::move(run);
    });
    registry.add_catalogue("create_folder", [](CommandCall call) -> asio::awaitable<CommandOutput> {
        CO_TRY_ASSIGN(auto parent, call.arg<std::string>("parentPath"));
        CO_TRY_ASSIGN(auto name, call.arg<std::string>("folderName"));
        CO_TRY_ASSIGN(auto s, services_of(call));
        auto body = [s, parent, name] { return answer_record(create_folder_body(s, parent, name)); };
        auto run = run_operation(call, s, nothing_to_note(), std::move(body));
        co_return co_await std::move(run);
    });
    // The incoming files are named by path and not by id, so the destination folder is what the
    // affected sources are looked up from.
    registry.add_catalogue("copy_external_files", [](CommandCall call) -> asio::awaitable<CommandOutput> {
        CO_TRY_ASSIGN(auto paths, call.arg<Paths>("sourcePaths"));
        CO_TRY_ASSIGN(auto destination, call.arg<std::string>("destinationPath"));
        CO_TRY_ASSIGN(auto s, services_of(call));
        auto body = [s, paths, destination] { return copy_external_files_body(s, paths, destination); };
        Paths touched;
        touched.push_back(destination);
        auto run = run_operation(call, s, noting(s, {}, touched), std::move(body));
        co_return co_await std::move(run);
    });
}

void register_batch_rename(CommandRegistry& registry) {
    registry.add_catalogue("batch_rename", [](CommandCall call) -> asio::awaitable<CommandOutput> {
        CO_TRY_ASSIGN(auto renames, call.arg<std::vector<RenameInstruction>>("renames"));
        CO_TRY_ASSIGN(auto s, services_of(call));
        // Collected just to choose the route. A single file on a share or drive sends the whole
        // batch to remote_batch_rename, which can rename files on disk as well, so a mixed batch
        // stays one batch with one undo record.
        Ids renamed_ids;
        for (const auto& r : renames) renamed_ids.push_back(r.file_id);
        if (is_remote_batch(*s.db, renamed_ids)) {
            auto routed = remote_batch_rename(std::move(call), std::move(renames));
            co_return co_await std::move(routed);
        }
        auto body = [s, renames] { return answer_record(execute_batch_rename(s, renames)); };
        auto run = run_operation(call, s, nothing_to_note(), std::move(body));
        co_return co_await std::move(run);
    });
    registry.add_catalogue("undo_batch_rename", [](CommandCall call) -> asio::awaitable<CommandOutput> {
        CO_TRY_ASSIGN(auto undo_id, call.arg<std::string>("undoId"));
        CO_TRY_ASSIGN(auto s, services_of(call));
        // This is false also when the record is missing or cannot be parsed. Such an id goes on to
        // the local undo, whose error becomes the answer.
        if (is_remote_undo(*s.db, undo_id)) {
            auto routed = remote_undo_batch_rename(std::move(call), std::move(undo_id));
            co_return co_await std::move(routed);
        }
        // The return type is spelled out because the two returns have different types, an
        // unexpected error and a record, and a lambda could not deduce one from them.
        auto body = [s, undo_id]() -> CommandOutput {
            auto result = undo_batch_rename(s, undo_id);
            if (!result) return std::unexpected(result.error());
            return answer_record(*result);
        };
        auto run = run_operation(call, s, nothing_to_note(), std::move(body));
        co_return co_await std::move(run);
    });
    registry.add_catalogue("get_rename_presets", [](const CommandCall& call) -> CommandOutput {
        auto db = TRY(call.state<persistence::store::Database>("db"));
        auto presets = db->with_connection([](Connection& conn) -> persistence::DbResult<std::string> {
            return persistence::rename_undo::read_presets(conn);
        });
        if (!presets) return std::unexpected("Failed to load presets: " + presets.error().display());
        // The stored text is wrapped as a JSON string and not parsed, so the page gets back one
        // string to decode itself. Saving below takes the same form.
        return nlohmann::ordered_json(*presets);
    });
    registry.add_catalogue("save_rename_presets", [](const CommandCall& call) -> CommandOutput {
        auto presets = TRY(call.arg<std::string>("presets"));
        auto db = TRY(call.state<persistence::store::Database>("db"));
        // Writing goes through with_connection_mut, where the read above uses with_connection. The
        // references captured here are good because the result is used within this same call.
        auto saved = db->with_connection_mut(
            [&](Connection& conn) { return persistence::rename_undo::save_presets(conn, presets); });
        if (!saved) return std::unexpected("Failed to save presets: " + saved.error().display());
        return nlohmann::ordered_json(nullptr);
    });
}

// Answers are collected by running the operation again with them; a running
// operation is stopped at its next item through the lock's registry.
void register_operation_control(CommandRegistry& registry) {
    registry.add_catalogue("resolve_conflicts", [](CommandCall call) -> asio::awaitable<CommandOutput> {
        CO_TRY_ASSIGN(auto id, call.arg<std::string>("operationId"));
        CO_TRY_ASSIGN(auto pairs, call.arg<support::json::Json>("resolutions"));
        logger()->warn("resolve_conflicts called for {} with {} resolutions but not yet implemented", id,
                       pairs.is_array() ? pairs.size() : 0);
        co_return answer_record(OperationResult::error("Operation conflict resolution not yet implemented. Please "
                                                       "retry the operation with conflict resolutions."));
    });
    registry.add_catalogue("cancel_operation", [](CommandCall call) -> asio::awaitable<CommandOutput> {
        CO_TRY_ASSIGN(auto id, call.arg<std::string>("operationId"));
        CO_TRY_ASSIGN(auto lock, call.state<operations::lock::FileOperationLock>("lock"));
        // An unknown id is logged and still answered with null, so a cancel that arrives after the
        // operation has ended is no error to the page. Null therefore does not tell whether
        // something was stopped.
        if (!lock->registry().cancel(id)) logger()->info("cancel_operation: no running operation {}", id);
        co_return nlohmann::ordered_json(nullptr);
    });
}

} // namespace

void register_file_operation_commands(CommandRegistry& registry) {
    register_file_moves(registry);
    register_deletions(registry);
    register_folder_transfers(registry);
    register_renames(registry);
    register_batch_rename(registry);
    register_operation_control(registry);
    register_share_imports(registry);
    register_cloud_folder_commands(registry);
    register_cloud_uploads(registry);
}

} // namespace quillmoor::commands::file_operations
