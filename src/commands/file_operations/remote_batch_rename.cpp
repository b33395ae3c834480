/*
 * Renames batches of files, and undoes them, when at least one file lies on a network share or a
 * cloud drive; files on disk may be part of the same batch. Both entry points end in run_batch,
 * which plans the steps from the database rows, writes an undo record, renames file by file
 * through rename_one, and then settles the record with what really happened. An undo is the same
 * run with the old names in reverse order, plus a Reversal that ties it to the earlier record. A
 * failed file does not stop the others.
 */
#include "commands/file_operations/remote_batch_rename.hpp"

#include <map>
#include <set>

#include <fmt/format.h>

#include "commands/file_operations/batch_rename_chunks.hpp"
#include "commands/file_operations/cloud_placement.hpp"
#include "commands/file_operations/cloud_run.hpp"
#include "commands/file_operations/network_routes.hpp"
#include "operations/batch_rename/names.hpp"
#include "operations/cloud/items.hpp"
#include "operations/local/entries.hpp"
#include "operations/local/folders.hpp"
#include "operations/network_ops/file_copy.hpp"
#include "operations/progress.hpp"
#include "persistence/db/database.hpp"
#include "persistence/files/operations.hpp"
#include "persistence/rename_undo/rename_undo.hpp"
#include "persistence/sources/sources.hpp"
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

namespace net_ops = operations::network_ops;

auto logger() { return support::log::get("quillmoor_lib::operations::batch_rename"); }

// A share file renamed in its folder from where the batch has left it; the
// share's rename rewrites the row itself. The path it landed at.
asio::awaitable<net_ops::Outcome<std::string>> rename_on_share(const net_ops::Outcome<ShareServices>& shares,
                                                               files::FileInfo row, const UndoEntry& step) {
    // The services arrive as a result that may hold an error. It is looked at here, when a share
    // file's turn comes, so a batch without share files runs even if the services could not be
    // had.
    if (!shares) co_return std::unexpected(shares.error());
    // `row` was read while planning. If an earlier step of this batch renamed the same file, its
    // path and name are out of date, so the step's own starting place replaces them.
    row.path = step.old_path;
    row.name = step.old_name;
    auto renaming = net_ops::rename_entry(*shares, std::move(row), step.new_name);
    auto renamed = co_await std::move(renaming);
    if (!renamed) co_return std::unexpected(renamed.error());
    // A taken name is a regular outcome of rename_entry, not an error, and would pass as a success
    // if it were not turned into a failure here.
    if (renamed->kind == net_ops::RenameOutcome::Kind::AlreadyExists)
        co_return std::unexpected(fmt::format("A file named '{}' already exists: {}", step.new_name, renamed->path));
    co_return renamed->path;
}

// One file's rename on its share, drive or disk, then its row; the path it
// landed at, or the failure text.
asio::awaitable<net_ops::Outcome<std::string>> rename_one(CloudRun& run, const net_ops::Outcome<ShareServices>& shares,
                                                          const files::FileInfo& row, const UndoEntry& step) {
    const Services& s = run.services();
    auto on_share = persistence::sources::is_network_source(*s.db, row.source_id);
    if (!on_share) co_return std::unexpected(on_share.error());
    // Returns from inside the branch, which skips the row update at the end that the drive and
    // disk renames need.
    if (*on_share) {
        auto renaming = rename_on_share(shares, row, step);
        co_return co_await std::move(renaming);
    }
    if (row.remote_id) {
        auto account = cloud_account_of(*s.db, row.source_id);
        if (!account) co_return std::unexpected("Cloud source not found");
        operations::cloud::ItemRef ref{step.old_path, row.remote_id};
        auto renamed = co_await operations::cloud::rename_file(run.runtime(), account->account_id, std::move(ref),
                                                               step.new_name, account->provider);
        if (!renamed) co_return std::unexpected(renamed.error());
        run.cloud_files_changed(account->account_id);
    } else {
        // The path and name are copied into the closure, which is then moved to run_blocking.
        auto disk = [old_path = step.old_path, new_name = step.new_name]() -> std::expected<std::string, std::string> {
            std::string target = names::with_last_component(old_path, new_name);
            // NoReplace keeps a rename from overwriting another file. The exception is a target
            // that is the old file itself: on a file system that ignores case, renaming
            // "Photo.jpg" to "photo.jpg" finds the target present, and NoReplace would refuse it.
            auto mode = platform::sys::entry_exists(target) && operations::local::is_same_entry(old_path, target)
                            ? platform::sys::RenameMode::Replace
                            : platform::sys::RenameMode::NoReplace;
            return operations::local::rename_file(old_path, new_name, mode);
        };
        auto renamed = co_await run.runtime().run_blocking(std::move(disk));
        if (!renamed) co_return std::unexpected(renamed.error());
    }
    auto update = [&s, step] {
        return s.db->with_connection_mut([&](persistence::Connection& conn) {
            return files::update_renamed_row(conn, step.file_id, step.new_name, step.new_path);
        });
    };
    // The file has already been renamed at this point, so a failed row update is logged and the
    // step still counts as a success.
    if (auto updated = co_await run.runtime().run_blocking(std::move(update)); !updated)
        logger()->error("Failed to update the renamed file's row: {}", updated.error().display());
    co_return step.new_path;
}

// Works in fixed stages: check the names, plan, store the record, rename, build the answer, settle
// the record. `reversal` is set for an undo and empty for a plain batch.
asio::awaitable<BatchRenameResult> run_batch(CloudRun& run, const net_ops::Outcome<ShareServices>& shares,
                                             const std::vector<RenameInstruction>& renames,
                                             const std::optional<Reversal>& reversal) {
    const Services& s = run.services();
    if (renames.empty()) co_return BatchRenameResult{T::Success, 0, {}, "", ""};
    // Checked before a row is read or a record written, so one invalid name refuses the whole
    // batch with nothing changed.
    if (auto invalid = names::first_invalid_name(renames)) co_return BatchRenameResult{T::Error, 0, {}, "", *invalid};
    std::string undo_id = operations::progress::generate_operation_id();
    // Plan from the rows, a file named twice planned from where the first
    // leaves it. Failures are kept by request index, answered in that order.
    std::map<std::size_t, BatchRenameFailure> failures;
    struct Planned {
        std::size_t index;
        files::FileInfo row;
        UndoEntry entry;
    };
    std::vector<Planned> planned;
    // Maps a file id to the name and path the plan has given it so far.
    std::map<std::int64_t, std::pair<std::string, std::string>> places;
    for (std::size_t i = 0; i < renames.size(); ++i) {
        const auto& r = renames[i];
        auto row = files::get_file_info(*s.db, r.file_id);
        if (!row) {
            failures[i] = {r.file_id, "File not found: " + row.error()};
            continue;
        }
        if (row->archive_id) {
            failures[i] = {r.file_id, "Cannot rename files inside archives"};
            continue;
        }
        // try_emplace keeps an entry that is already there, so the row's own place is used the
        // first time alone. Take "/a/x.txt" renamed to "y.txt" and then "z.txt": the first step
        // runs from x to y, the second from "/a/y.txt" to "/a/z.txt", though the row still says x.
        auto at = places.try_emplace(row->id, row->name, row->path).first;
        std::string new_path = names::with_last_component(at->second.second, r.new_name);
        planned.push_back({i, *row, UndoEntry{row->id, at->second.first, r.new_name, at->second.second, new_path}});
        at->second = {r.new_name, new_path};
    }
    std::vector<UndoEntry> entries;
    for (const auto& p : planned) entries.push_back(p.entry);
    std::optional<std::string> reverses;
    if (reversal) reverses = reversal->undo_id;
    // The record is written before the first rename, so a run that is cut short leaves a trace of
    // what it meant to do. If it cannot be written, the batch ends here with no file renamed.
    auto begin = [&s, &undo_id, &entries, &reverses] {
        return s.db->with_connection_mut([&](persistence::Connection& conn) {
            return undo::begin_batch(conn, undo_id, names::undo_data_text(entries), reverses);
        });
    };
    if (!entries.empty())
        if (auto begun = co_await run.runtime().run_blocking(std::move(begin)); !begun) {
            logger()->error("Failed to store undo record: {}", begun.error().display());
            co_return BatchRenameResult{T::Error, 0, {}, "", unrecorded_batch_text(begun.error().display())};
        }
    std::vector<UndoEntry> renamed;
    for (const auto& p : planned) {
        auto landed = co_await rename_one(run, shares, p.row, p.entry);
        if (!landed) {
            failures[p.index] = {p.entry.file_id, landed.error()};
            continue;
        }
        renamed.push_back(p.entry);
        // The landing path replaces the planned one, since a share reports its own, and this list
        // is what the record is settled with.
        renamed.back().new_path = *landed;
    }
    std::vector<BatchRenameFailure> failed;
    // The map is ordered by request index, which puts planning and renaming failures in one
    // sequence: a rename that failed at index 1 comes before a missing file at index 3, although
    // it was found later.
    for (auto& [index, failure] : failures) failed.push_back(std::move(failure));
    BatchRenameResult result;
    // An undo id is given out when at least one file was renamed; the error case leaves it empty,
    // as there is nothing to take back.
    if (failed.empty())
        result = {T::Success, renamed.size(), {}, undo_id, ""};
    else if (renamed.empty())
        result = {T::Error,
                  0,
                  {},
                  "",
                  fmt::format("All {} renames failed. First error: {}", failed.size(), failed.front().error)};
    else
        result = {T::PartialSuccess, renamed.size(), failed, undo_id, ""};
    std::optional<undo::ReversedRecordChange> reversed;
    if (reversal) {
        // A set, because a file that occurs in several steps can fail more than once.
        std::set<std::int64_t> failed_files;
        for (const auto& f : failed) failed_files.insert(f.file_id);
        reversed = reversed_record_change(*reversal, result.type, failed_files);
    }
    // Runs even if no rename succeeded, because the record begun above exists and has to be
    // settled. An undo whose files were all refused in planning has no entries, but may still need
    // its earlier record changed, hence the second condition.
    auto finish = [&s, &undo_id, &renamed, &reversed] { finish_batch_record(*s.db, undo_id, renamed, reversed); };
    if (!entries.empty() || reversed) co_await run.runtime().run_blocking(std::move(finish));
    co_return result;
}

// One remote file is enough. Ids without a readable row are passed over, and the source type is
// checked as well because a share file may have no remote id.
bool has_remote_file(const persistence::store::Database& db, const std::vector<std::int64_t>& ids) {
    for (std::int64_t id : ids) {
        auto row = files::get_file_info(db, id);
        if (!row) continue;
        if (row->remote_id || source_type_of(db, row->source_id) == "network") return true;
    }
    return false;
}

} // namespace

bool is_remote_batch(const persistence::store::Database& db, const std::vector<std::int64_t>& file_ids) {
    return has_remote_file(db, file_ids);
}

bool is_remote_undo(const persistence::store::Database& db, const std::string& undo_id) {
    auto data = db.with_connection([&](persistence::Connection& conn) { return undo::read_record(conn, undo_id); });
    // A record that is missing or cannot be parsed counts as not remote, so the caller's local
    // route deals with it.
    if (!data) return false;
    auto entries = names::parse_undo_data(*data);
    if (!entries) return false;
    std::vector<std::int64_t> ids;
    for (const auto& e : *entries) ids.push_back(e.file_id);
    return has_remote_file(db, ids);
}

asio::awaitable<CommandOutput> remote_batch_rename(CommandCall call, std::vector<RenameInstruction> renames) {
    CO_TRY_ASSIGN(auto s, services_of(call));
    auto shares = share_services_of(call);
    // The captured references point into this coroutine's frame, which stays alive until the
    // awaited operation is done.
    auto body = [&renames, &shares](CloudRun& run) -> asio::awaitable<CommandOutput> {
        auto result = co_await run_batch(run, shares, renames, std::nullopt);
        co_return answer_record(result);
    };
    co_return co_await run_cloud_operation(call.runtime(), s, std::vector<std::int64_t>(), body);
}

asio::awaitable<CommandOutput> remote_undo_batch_rename(CommandCall call, std::string undo_id) {
    CO_TRY_ASSIGN(auto s, services_of(call));
    auto shares = share_services_of(call);
    auto body = [&undo_id, &s, &shares](CloudRun& run) -> asio::awaitable<CommandOutput> {
        auto data =
            s.db->with_connection([&](persistence::Connection& conn) { return undo::read_record(conn, undo_id); });
        if (!data) co_return CommandOutput(std::unexpected("Undo record not found: " + data.error().display()));
        auto entries = names::parse_undo_data(*data);
        if (!entries) co_return CommandOutput(std::unexpected("Invalid undo data: " + entries.error()));
        std::vector<RenameInstruction> reverse;
        // Backwards, so that names are freed in the right order. If a file went from x to y and
        // then to z, the undo goes from z to y and then to x; in a batch where b took the name a
        // had left, b must give it up before a can return.
        for (auto it = entries->rbegin(); it != entries->rend(); ++it) reverse.push_back({it->file_id, it->old_name});
        Reversal reversal{undo_id, *entries};
        auto result = co_await run_batch(run, shares, reverse, reversal);
        // A complete undo offers no further undo, so the id of its own record is withheld from the
        // answer. After a partial undo the id stays.
        if (result.type == T::Success) result.undo_id.clear();
        co_return answer_record(result);
    };
    co_return co_await run_cloud_operation(call.runtime(), s, std::vector<std::int64_t>(), body);
}

} // namespace quillmoor::commands::file_operations
