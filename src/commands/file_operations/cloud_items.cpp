/*
 * Carries out renames, folder creation and folder deletion on cloud drives, then brings the local
 * catalogue into line. Each command wraps its work in a body coroutine handed to
 * run_cloud_operation, which passes in the CloudRun whose runtime serves provider calls and
 * blocking database work. Inside, the source id is resolved to an account, the provider is called,
 * and the catalogue rows are changed only after that call succeeds, so a refused call leaves them
 * as they were. Refusals such as a bad name or a source root come back as typed answer records,
 * while an unknown source fails the command itself.
 */
#include "commands/file_operations/cloud_items.hpp"

#include <fmt/format.h>

#include "cloud/sync/change_batch.hpp"
#include "commands/file_operations/catalogue_upkeep.hpp"
#include "commands/file_operations/cloud_placement.hpp"
#include "commands/file_operations/cloud_run.hpp"
#include "commands/file_operations/delete_items.hpp"
#include "commands/file_operations/outcomes.hpp"
#include "operations/batch_rename/names.hpp"
#include "operations/cloud/items.hpp"
#include "operations/local/entries.hpp"
#include "operations/local/filename.hpp"
#include "operations/local/paths.hpp"
#include "persistence/db/database.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/files/operations.hpp"
#include "persistence/files/sources.hpp"
#include "persistence/files/writes.hpp"
#include "persistence/folders/folders.hpp"
#include "support/events.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"

namespace quillmoor::commands::file_operations {

namespace cloud = operations::cloud;
namespace files = persistence::files;
namespace local = operations::local;

namespace {

auto logger() { return support::log::get("quillmoor_lib::commands::file_operations"); }

// The last field stays empty because only a SourceRoot refusal names a source. On success the
// second field holds the new path instead of a message, so a reader has to check the type before
// using the text.
RenameResult rename_error(std::string message) {
    return RenameResult{RenameResult::Type::Error, std::move(message), ""};
}

// Keeps a failed query apart from a query that found nothing: the first passes on the database's
// error, the second gives "Cloud source not found". The commands call this before they contact the
// provider, since the account id and provider come from here.
std::expected<CloudAccount, std::string> require_cloud_source(const Services& s, std::int64_t source_id) {
    auto info = files::get_cloud_source_info(*s.db, source_id);
    if (!info) return std::unexpected(info.error());
    if (!*info) return std::unexpected("Cloud source not found");
    return CloudAccount{source_id, (*info)->first, (*info)->second};
}

// Removes the rows of a folder and everything below it (exact prefix).
void forget_cloud_subtree(const Services& s, std::int64_t source_id, const std::string& folder_path) {
    // A single deleted change that carries just the folder path is run through the sync batch
    // code, so the rows go the same way as when a sync reports a deletion. The folder rows need
    // the separate call below.
    models::change_item::ChangeItem gone;
    gone.path = folder_path;
    gone.deleted = true;
    quillmoor::cloud::sync::SyncCounters counters;
    auto removed = quillmoor::cloud::sync::apply_change_batch(*s.db, *s.emitter, source_id, std::span(&gone, 1),
                                                              nullptr, counters);
    // Neither failure is returned, because the folder is already gone from the drive and the
    // deletion did succeed. A failure here does not stop the folder rows from being removed next.
    if (!removed)
        logger()->warn("delete_cloud_folder: failed to clean up files database entries: {}", removed.error().display());
    if (auto folders = persistence::folders::delete_folders_under_path(*s.db, source_id, folder_path); !folders)
        logger()->warn("delete_cloud_folder: failed to clean up folders database entries: {}", folders.error());
}

// Gives nothing when the folder is not the root of a source, and the caller then goes ahead. The
// verb lands in both the log and the user's sentence, so it must be a bare verb: "delete" yields
// "Quillmoor won't delete it".
std::optional<RootRefusal> cloud_root_refusal(const Services& s, std::int64_t source_id, const std::string& folder_id,
                                              const std::string& folder_path, const char* verb) {
    auto match = files::remote_source_rooted_at(*s.db, source_id, folder_id, folder_path);
    if (!match) return std::nullopt;
    logger()->warn("{}: refused \xE2\x80\x94 {} is the root of source {} (\"{}\")", verb, folder_path, match->source_id,
                   match->source_name);
    return RootRefusal{
        match->source_name,
        fmt::format("\"{}\" is one of your Sources. Quillmoor won't {} it \xE2\x80\x94 to stop using it, "
                    "remove it under Sources.",
                    match->source_name, verb)};
}

// Shared by the single and the batch command. The root check comes first, so a source's own folder
// is refused before any provider call. No change event is sent from here: the callers send it,
// which lets a batch send one for all its folders.
asio::awaitable<DeleteFolderResult> delete_cloud_folder_core(CloudRun& run, const CloudAccount& account,
                                                             const std::string& folder_id,
                                                             const std::string& folder_path) {
    using T = DeleteFolderResult::Type;
    const Services& s = run.services();
    if (auto refusal = cloud_root_refusal(s, account.source_id, folder_id, folder_path, "delete"))
        co_return DeleteFolderResult{T::SourceRoot, refusal->source_name, refusal->message};
    logger()->info("delete_cloud_folder: deleting folder {} (id: {}) from source {}", folder_path, folder_id,
                   account.source_id);
    auto deleted = co_await cloud::delete_file(run.runtime(), account.account_id,
                                               cloud::ref_of_address(account.provider, folder_id), account.provider);
    if (!deleted) {
        const std::string& text = deleted.error();
        // The provider's error arrives as text, so a missing folder is recognised by searching it:
        // a message containing "404" or "not_found" becomes NotFound, and other text is passed on
        // as Error. Changing how those messages are worded changes this result.
        if (text.find("not_found") != std::string::npos || text.find("404") != std::string::npos)
            co_return DeleteFolderResult{T::NotFound, "", ""};
        co_return DeleteFolderResult{T::Error, "", text};
    }
    logger()->info("delete_cloud_folder: successfully deleted folder {}", folder_path);
    // The path and source id are copied into the closure, while the services are held by
    // reference. That works because the closure is awaited right here, within the run that owns
    // them.
    auto forget = [&s, source = account.source_id, folder_path] { forget_cloud_subtree(s, source, folder_path); };
    co_await run.runtime().run_blocking(std::move(forget));
    co_return DeleteFolderResult{T::Success, "", ""};
}

// One entry of the "folders" argument. Both fields are needed: the id addresses the folder at the
// provider, the path finds its catalogue rows. An entry that lacks either fails to decode.
struct CloudFolderRef {
    std::string folder_id;
    std::string folder_path;
    static support::json::DecodeResult<CloudFolderRef> decode(const support::json::Json& value) {
        TRY(support::json::expect_object(value, "struct CloudFolderRef"));
        return CloudFolderRef{TRY(support::json::field<std::string>(value, "folderId")),
                              TRY(support::json::field<std::string>(value, "folderPath"))};
    }
};

} // namespace

// A failed lookup counts as "not a cloud file". A row with an archive id is also turned down, even
// when it has a remote id, so such a row does not take the drive's rename route.
bool is_cloud_file(const persistence::store::Database& db, std::int64_t file_id) {
    auto row = files::get_file_info(db, file_id);
    return row && row->remote_id && !row->archive_id;
}

// The name is checked as for any file: a "/" would move the item.
asio::awaitable<CommandOutput> cloud_rename_file(CommandCall call, std::int64_t file_id, std::string new_name) {
    CO_TRY_ASSIGN(auto s, services_of(call));
    auto body = [&](CloudRun& run) -> asio::awaitable<CommandOutput> {
        auto row = files::get_file_info(*s.db, file_id);
        if (!row) co_return CommandOutput(std::unexpected("File not found: " + row.error()));
        // Checked before the account is read and the provider called, so a bad name changes
        // nothing on the drive or in the catalogue.
        if (auto valid = local::validate_filename(new_name); !valid)
            co_return answer_record(rename_error(valid.error()));
        CO_TRY_ASSIGN(auto account, require_cloud_source(s, row->source_id));
        // A named reference: g++ 12 destroys a braced temporary handed to a coroutine twice.
        cloud::ItemRef item{row->path, row->remote_id};
        auto renaming =
            cloud::rename_file(run.runtime(), account.account_id, std::move(item), new_name, account.provider);
        auto renamed = co_await std::move(renaming);
        if (!renamed) co_return answer_record(rename_error(renamed.error()));
        std::string new_path = operations::batch_rename::with_last_component(row->path, new_name);
        // Runs only once the drive has accepted the new name. Name and path are updated together
        // in the one row, since the path ends in the name.
        auto update = [&s, id = row->id, new_name, new_path] {
            return s.db->with_connection_mut(
                [&](persistence::Connection& conn) { return files::update_renamed_row(conn, id, new_name, new_path); });
        };
        auto updated = co_await run.runtime().run_blocking(std::move(update));
        // The drive already carries the new name at this point, so this failure is reported as a
        // command error and not as a RenameResult.
        if (!updated)
            co_return CommandOutput(std::unexpected("Failed to update database: " + updated.error().display()));
        co_return answer_record(RenameResult{RenameResult::Type::Success, new_path, ""});
    };
    co_return co_await run_cloud_operation(call.runtime(), s, std::vector<std::int64_t>(), body);
}

bool is_cloud_folder_rename(const persistence::store::Database& db, std::int64_t source_id,
                            const std::optional<std::string>& cloud_folder_id) {
    // A network source wins over everything: it gives false even when a folder id is passed.
    // Otherwise an id is enough, whatever the type, and a "cloud" source needs no id.
    auto type = source_type_of(db, source_id);
    return type != "network" && (cloud_folder_id || type == "cloud");
}

// The rows of the whole subtree follow the new path in one transaction.
asio::awaitable<CommandOutput> cloud_rename_folder(CommandCall call, std::int64_t source_id, std::string folder_path,
                                                   std::string new_name, std::string cloud_folder_id) {
    CO_TRY_ASSIGN(auto s, services_of(call));
    auto body = [&](CloudRun& run) -> asio::awaitable<CommandOutput> {
        // Being a source root is tested before the name is validated, so the user gets the
        // SourceRoot answer even if the new name is bad as well.
        if (auto refusal = cloud_root_refusal(s, source_id, cloud_folder_id, folder_path, "rename"))
            co_return answer_record(
                RenameResult{RenameResult::Type::SourceRoot, refusal->message, refusal->source_name});
        if (auto valid = local::validate_filename(new_name); !valid)
            co_return answer_record(rename_error(valid.error()));
        CO_TRY_ASSIGN(auto account, require_cloud_source(s, source_id));
        auto renamed = co_await cloud::rename_file(run.runtime(), account.account_id,
                                                   cloud::ref_of_address(account.provider, cloud_folder_id), new_name,
                                                   account.provider);
        if (!renamed) co_return answer_record(rename_error(renamed.error()));
        std::string new_path = operations::batch_rename::with_last_component(folder_path, new_name);
        auto rewrite = [&s, source_id, folder_path, new_path] {
            return s.db->with_connection_mut([&](persistence::Connection& conn) {
                // Every row below the folder holds its full path, so all of them change with it:
                // renaming "/Docs/Old" to "New" also turns "/Docs/Old/a.txt" into
                // "/Docs/New/a.txt". Without the transaction a failure midway could leave part of
                // the subtree under the old path.
                return persistence::in_transaction(conn, [&](persistence::Connection& c) {
                    return files::move_subtree_rows(c, source_id, folder_path, new_path);
                });
            });
        };
        auto rewritten = co_await run.runtime().run_blocking(std::move(rewrite));
        if (!rewritten)
            co_return CommandOutput(std::unexpected("Failed to update database: " + rewritten.error().display()));
        co_return answer_record(RenameResult{RenameResult::Type::Success, new_path, ""});
    };
    co_return co_await run_cloud_operation(call.runtime(), s, std::vector<std::int64_t>(), body);
}

void register_cloud_folder_commands(CommandRegistry& registry) {
    registry.add_catalogue("create_cloud_folder", [](CommandCall call) -> asio::awaitable<CommandOutput> {
        CO_TRY_ASSIGN(auto source_id, call.arg<std::int64_t>("sourceId"));
        CO_TRY_ASSIGN(auto parent_id, call.arg<std::string>("parentFolderId"));
        CO_TRY_ASSIGN(auto parent_path, call.arg<std::string>("parentPath"));
        (void)parent_path;
        CO_TRY_ASSIGN(auto name, call.arg<std::string>("folderName"));
        CO_TRY_ASSIGN(auto s, services_of(call));
        auto body = [&](CloudRun& run) -> asio::awaitable<CommandOutput> {
            CO_TRY_ASSIGN(auto account, require_cloud_source(s, source_id));
            auto made = co_await cloud::create_folder(run.runtime(), account.account_id,
                                                      cloud::ref_of_address(account.provider, parent_id), name,
                                                      account.provider);
            // A name clash is told apart by the error text: "409", "conflict" or "already exists"
            // gives the already_exists answer, which carries no message. Anything else is returned
            // as an error with the provider's text.
            if (!made) {
                const std::string& text = made.error();
                if (text.find("409") != std::string::npos || text.find("conflict") != std::string::npos ||
                    text.find("already exists") != std::string::npos)
                    co_return nlohmann::ordered_json{{"type", "already_exists"}};
                co_return nlohmann::ordered_json{{"type", "error"}, {"message", text}};
            }
            std::string made_id = made->id.value_or("");
            logger()->info("create_cloud_folder: created folder {} with id {}", made->path, made_id);
            // The path stored is the one the provider reported for the new folder, not one joined
            // from the arguments. If the insert fails, the command still answers success, because
            // the folder does exist on the drive.
            auto track = [&s, source_id, path = made->path, name] {
                return persistence::folders::insert_folder(*s.db, source_id, path, name);
            };
            if (auto tracked = co_await run.runtime().run_blocking(std::move(track)); !tracked)
                logger()->warn("create_cloud_folder: failed to track folder in database: {}", tracked.error());
            // Sent after the folder row has been written, so a listener that reads the catalogue
            // on this event can find the new folder.
            emit_cloud_files_changed(s, account.account_id);
            co_return nlohmann::ordered_json{{"type", "success"}, {"folderId", made_id}, {"path", made->path}};
        };
        co_return co_await run_cloud_operation(call.runtime(), s, std::vector<std::int64_t>(), body);
    });
    registry.add_catalogue("delete_cloud_folder", [](CommandCall call) -> asio::awaitable<CommandOutput> {
        CO_TRY_ASSIGN(auto source_id, call.arg<std::int64_t>("sourceId"));
        CO_TRY_ASSIGN(auto folder_id, call.arg<std::string>("folderId"));
        CO_TRY_ASSIGN(auto folder_path, call.arg<std::string>("folderPath"));
        CO_TRY_ASSIGN(auto s, services_of(call));
        auto body = [&](CloudRun& run) -> asio::awaitable<CommandOutput> {
            CO_TRY_ASSIGN(auto account, require_cloud_source(s, source_id));
            auto result = co_await delete_cloud_folder_core(run, account, folder_id, folder_path);
            // NotFound, SourceRoot and Error changed no rows, so they send no event.
            if (result.type == DeleteFolderResult::Type::Success) emit_cloud_files_changed(s, account.account_id);
            co_return answer_record(result);
        };
        std::vector<std::int64_t> touched(1, source_id);
        co_return co_await run_cloud_operation(call.runtime(), s, std::move(touched), body);
    });
    registry.add_catalogue("delete_cloud_folders", [](CommandCall call) -> asio::awaitable<CommandOutput> {
        CO_TRY_ASSIGN(auto source_id, call.arg<std::int64_t>("sourceId"));
        CO_TRY_ASSIGN(auto folders, call.arg<std::vector<CloudFolderRef>>("folders"));
        CO_TRY_ASSIGN(auto s, services_of(call));
        auto body = [&](CloudRun& run) -> asio::awaitable<CommandOutput> {
            // An empty list is answered before the source is looked up, so it succeeds with a
            // count of 0 even for an unknown source id.
            if (folders.empty()) co_return answer_record(OperationResult::success(0));
            CO_TRY_ASSIGN(auto account, require_cloud_source(s, source_id));
            std::vector<std::pair<std::string, DeleteFolderResult>> outcomes;
            bool any = false;
            // Folders are deleted one after another, and a failure does not end the loop. With
            // three folders of which the second fails, the third is still tried, all three
            // outcomes reach folder_batch_result, and one event is sent if the first or third was
            // deleted.
            for (const auto& folder : folders) {
                auto result = co_await delete_cloud_folder_core(run, account, folder.folder_id, folder.folder_path);
                any = any || result.type == DeleteFolderResult::Type::Success;
                outcomes.emplace_back(folder.folder_path, std::move(result));
            }
            if (any) emit_cloud_files_changed(s, account.account_id);
            co_return answer_record(folder_batch_result(outcomes));
        };
        std::vector<std::int64_t> touched(1, source_id);
        co_return co_await run_cloud_operation(call.runtime(), s, std::move(touched), body);
    });
}

} // namespace quillmoor::commands::file_operations
