/*
 * Renames a batch of catalogued files in which some lie on a cloud drive and others on disk, and
 * reverses such a batch from its undo record. Both commands meet in run_batch, which checks the
 * names, plans the steps from the rows, stores the plan as an undo record, renames file after file
 * through rename_one and closes the record with what succeeded. An undo is the same run fed with
 * the old names in reverse order, plus a Reversal naming the record it undoes. The two is_cloud_
 * checks tell a caller whether a batch or a record belongs here, which a file on a network share
 * rules out.
 */
#include "commands/file_operations/cloud_batch_rename.hpp"

#include <map>
#include <set>

#include <fmt/format.h>

#include "commands/file_operations/batch_rename_chunks.hpp"
#include "commands/file_operations/cloud_placement.hpp"
#include "commands/file_operations/cloud_run.hpp"
#include "operations/batch_rename/names.hpp"
#include "operations/cloud/items.hpp"
#include "operations/local/entries.hpp"
#include "operations/local/folders.hpp"
#include "operations/progress.hpp"
#include "persistence/db/database.hpp"
#include "persistence/files/operations.hpp"
#include "persistence/rename_undo/rename_undo.hpp"
#include "platform/sys_files.hpp"
#include "support/events.hpp"
#include "support/log.hpp"
#include "support/runtime.hpp"

namespace quillmoor::commands::file_operations {

namespace files = persistence::files;
namespace undo = persistence::rename_undo;
namespace names = operations::batch_rename;
using names::BatchRenameFailure;
using names::BatchRenameResult;
using names::RenameInstruction;
using names::UndoEntry;
using T = BatchRenameResult::Type;

namespace {

auto logger() { return support::log::get("quillmoor_lib::operations::batch_rename"); }

// One file's rename on its drive or disk, then its row; the failure text.
asio::awaitable<std::optional<std::string>> rename_one(CloudRun& run, const files::FileInfo& row, const UndoEntry& step) {
    const Services& s = run.services();
    // A remote_id marks a file on a drive; without one the file is renamed on disk. On both ways a
    // failed rename returns its text before the row is touched, so the row keeps the name the file
    // still has.
    if (row.remote_id) {
        auto account = cloud_account_of(*s.db, row.source_id);
        if (!account) co_return std::optional<std::string>("Cloud source not found");
        // Dropbox is given a path, the other providers the remote id. The path comes from the step
        // and not from the row: when a batch names one file twice, the second step must start
        // where the first one left it, and the row was read before either ran.
        std::string ref = account->provider == models::source::CloudProvider::Dropbox ? step.old_path : *row.remote_id;
        auto renamed = co_await operations::cloud::rename_file(run.runtime(), account->account_id, ref, step.new_name,
                                                               account->provider);
        if (!renamed) co_return std::optional<std::string>(renamed.error());
        run.cloud_files_changed(account->account_id);
    } else {
        auto disk = [old_path = step.old_path, new_name = step.new_name]() -> std::expected<std::string, std::string> {
            // An occupied target makes the rename fail instead of overwriting another file. The
            // exception is a target that is the same entry, as when Photo.jpg becomes photo.jpg on
            // a disk that ignores case: the new name already exists there, and NoReplace would
            // refuse the change.
            std::string target = names::with_last_component(old_path, new_name);
            auto mode = platform::sys::entry_exists(target) && operations::local::is_same_entry(old_path, target)
                            ? platform::sys::RenameMode::Replace
                            : platform::sys::RenameMode::NoReplace;
            return operations::local::rename_file(old_path, new_name, mode);
        };
        auto renamed = co_await run.runtime().run_blocking(std::move(disk));
        if (!renamed) co_return std::optional<std::string>(renamed.error());
    }
    auto update = [&s, step] {
        return s.db->with_connection_mut(
            [&](persistence::Connection& conn) { return files::update_renamed_row(conn, step.file_id, step.new_name, step.new_path); });
    };
    // The file already bears its new name at this point, so a failed row update is only logged and
    // the step still counts as renamed.
    if (auto updated = co_await run.runtime().run_blocking(std::move(update)); !updated)
        logger()->error("Failed to update the renamed file's row: {}", updated.error().display());
    co_return std::nullopt;
}

asio::awaitable<BatchRenameResult> run_batch(CloudRun& run, const std::vector<RenameInstruction>& renames,
                                             const std::optional<Reversal>& reversal) {
    const Services& s = run.services();
    if (renames.empty()) co_return BatchRenameResult{T::Success, 0, {}, "", ""};
    // One unusable name ends the whole batch here, before an undo record exists or a file is
    // renamed.
    if (auto invalid = names::first_invalid_name(renames)) co_return BatchRenameResult{T::Error, 0, {}, "", *invalid};
    std::string undo_id = operations::progress::generate_operation_id();
    // Plan from the rows, a file named twice planned from where the first leaves it.
    std::vector<BatchRenameFailure> failed;
    std::vector<std::pair<files::FileInfo, UndoEntry>> planned;
    // Name and path each file will have after the steps planned so far, by file id.
    std::map<std::int64_t, std::pair<std::string, std::string>> places;
    for (const auto& r : renames) {
        auto row = files::get_file_info(*s.db, r.file_id);
        if (!row) {
            failed.push_back({r.file_id, "File not found: " + row.error()});
            continue;
        }
        if (row->archive_id) {
            failed.push_back({r.file_id, "Cannot rename files inside archives"});
            continue;
        }
        // try_emplace fills in the row's place only the first time a file appears. With a.txt to
        // b.txt and then the same file to c.txt, the second entry gets b.txt as its old name and
        // old path, so the steps chain and can be undone one by one.
        auto at = places.try_emplace(row->id, row->name, row->path).first;
        std::string new_path = names::with_last_component(at->second.second, r.new_name);
        planned.push_back({*row, UndoEntry{row->id, at->second.first, r.new_name, at->second.second, new_path}});
        at->second = {r.new_name, new_path};
    }
    std::vector<UndoEntry> entries;
    for (const auto& [row, entry] : planned) entries.push_back(entry);
    std::optional<std::string> reverses;
    if (reversal) reverses = reversal->undo_id;
    // The record is stored with the full plan before the first rename, so a run that breaks off
    // midway has still left its steps in it. If storing fails, that is logged and the renames go
    // ahead.
    auto begin = [&s, &undo_id, &entries, &reverses] {
        return s.db->with_connection_mut([&](persistence::Connection& conn) {
            return undo::begin_batch(conn, undo_id, names::undo_data_text(entries), reverses);
        });
    };
    if (!entries.empty())
        if (auto begun = co_await run.runtime().run_blocking(std::move(begin)); !begun)
            logger()->error("Failed to store undo record: {}", begun.error().display());
    std::vector<UndoEntry> renamed;
    // Steps run strictly one after another, since a later one may start from the name an earlier
    // one gave. A failure is noted and the rest still run.
    for (const auto& [row, entry] : planned) {
        auto failure = co_await rename_one(run, row, entry);
        if (failure) failed.push_back({entry.file_id, *failure});
        else renamed.push_back(entry);
    }
    BatchRenameResult result;
    // Of three files with one failure the answer is PartialSuccess with 2 renamed and the failure
    // listed. If all three fail, it is an Error that quotes the first failure and carries no undo
    // id. Files rejected while planning count as failures too.
    if (failed.empty()) result = {T::Success, renamed.size(), {}, undo_id, ""};
    else if (renamed.empty())
        result = {T::Error, 0, {}, "", fmt::format("All {} renames failed. First error: {}", failed.size(), failed.front().error)};
    else result = {T::PartialSuccess, renamed.size(), failed, undo_id, ""};
    std::optional<undo::ReversedRecordChange> reversed;
    if (reversal) {
        std::set<std::int64_t> failed_files;
        for (const auto& f : failed) failed_files.insert(f.file_id);
        reversed = reversed_record_change(*reversal, result.type, failed_files);
    }
    auto finish = [&s, &undo_id, &renamed, &reversed] { finish_batch_record(*s.db, undo_id, renamed, reversed); };
    // An undo gets here even when no step could be planned, because the record it reverses has to
    // be brought up to date as well.
    if (!entries.empty() || reversed) co_await run.runtime().run_blocking(std::move(finish));
    co_return result;
}

// One share file settles the answer at once, whatever came before it: cloud then share gives
// false, local then cloud gives true. Ids without a readable row are passed over, and an empty
// list gives false.
bool has_cloud_and_no_share(const persistence::store::Database& db, const std::vector<std::int64_t>& ids) {
    bool cloud = false;
    for (std::int64_t id : ids) {
        auto row = files::get_file_info(db, id);
        if (!row) continue;
        auto type = source_type_of(db, row->source_id);
        if (type == "network") return false;
        if (row->remote_id) cloud = true;
    }
    return cloud;
}

} // namespace

bool is_cloud_batch(const persistence::store::Database& db, const std::vector<std::int64_t>& file_ids) {
    return has_cloud_and_no_share(db, file_ids);
}

bool is_cloud_undo(const persistence::store::Database& db, const std::string& undo_id) {
    auto data = db.with_connection([&](persistence::Connection& conn) { return undo::read_record(conn, undo_id); });
    // A record that is missing or cannot be parsed gives false rather than an error.
    if (!data) return false;
    auto entries = names::parse_undo_data(*data);
    if (!entries) return false;
    std::vector<std::int64_t> ids;
    for (const auto& e : *entries) ids.push_back(e.file_id);
    return has_cloud_and_no_share(db, ids);
}

asio::awaitable<CommandOutput> cloud_batch_rename(CommandCall call, std::vector<RenameInstruction> renames) {
    CO_TRY_ASSIGN(auto s, services_of(call));
    // The body holds `renames` by reference; this coroutine's frame owns it and stays alive until
    // the run below has been awaited.
    auto body = [&renames](CloudRun& run) -> asio::awaitable<CommandOutput> {
        auto result = co_await run_batch(run, renames, std::nullopt);
        co_return answer_record(result);
    };
    co_return co_await run_cloud_operation(call.runtime(), s, std::vector<std::int64_t>(), body);
}

asio::awaitable<CommandOutput> cloud_undo_batch_rename(CommandCall call, std::string undo_id) {
    CO_TRY_ASSIGN(auto s, services_of(call));
    auto body = [&undo_id, &s](CloudRun& run) -> asio::awaitable<CommandOutput> {
        auto data = s.db->with_connection([&](persistence::Connection& conn) { return undo::read_record(conn, undo_id); });
        if (!data) co_return CommandOutput(std::unexpected("Undo record not found: " + data.error().display()));
        auto entries = names::parse_undo_data(*data);
        if (!entries) co_return CommandOutput(std::unexpected("Invalid undo data: " + entries.error()));
        std::vector<RenameInstruction> reverse;
        // Backwards, so that a file renamed twice retraces its way: a.txt to b.txt to c.txt is
        // undone as c.txt to b.txt, then b.txt to a.txt.
        for (auto it = entries->rbegin(); it != entries->rend(); ++it) reverse.push_back({it->file_id, it->old_name});
        Reversal reversal{undo_id, *entries};
        auto result = co_await run_batch(run, reverse, reversal);
        // A complete undo is answered without an undo id, while a partial one keeps the id of its
        // own record.
        if (result.type == T::Success) result.undo_id.clear();
        co_return answer_record(result);
    };
    co_return co_await run_cloud_operation(call.runtime(), s, std::vector<std::int64_t>(), body);
}

} // namespace quillmoor::commands::file_operations
