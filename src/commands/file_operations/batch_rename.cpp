#include "commands/file_operations/batch_rename.hpp"

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include "operations/batch_rename/names.hpp"
#include "operations/progress.hpp"
#include "persistence/db/database.hpp"
#include "persistence/files/operations.hpp"
#include "persistence/rename_undo/rename_undo.hpp"
#include "support/log.hpp"

namespace quillmoor::commands::file_operations {

namespace files = persistence::files;
namespace undo = persistence::rename_undo;
namespace names = operations::batch_rename;
using names::BatchRenameFailure;
using persistence::Connection;
using T = BatchRenameResult::Type;

namespace {

auto logger() { return support::log::get("quillmoor_lib::operations::batch_rename"); }

// One instruction that fails before anything is renamed, at its place in the request.
struct EarlyFailure {
    std::size_t index = 0;
    std::string error;
};

// The batch before its first rename: every rename it will try, in order,
// as far as the rows tell, and the instructions no rename is tried for.
struct BatchPlan {
    std::vector<UndoEntry> planned;
    std::vector<std::size_t> request_index; // of each planned rename
    std::map<std::int64_t, FilePlace> places;
    std::vector<EarlyFailure> early;
};

// Files of drives and shares never reach this batch: their batches take
// the remote route, which renames each file where it lies.
std::optional<std::string> not_renamable(const std::expected<files::FileInfo, std::string>& row) {
    if (!row) return "File not found: " + row.error();
    if (row->archive_id) return "Cannot rename files inside archives";
    return std::nullopt;
}

// Reads the rows once; a file named twice plans its second rename from
// where the first leaves it.
BatchPlan plan_batch(const persistence::store::Database& db, const std::vector<RenameInstruction>& renames) {
    std::vector<std::int64_t> ids;
    for (const auto& r : renames) ids.push_back(r.file_id);
    auto rows = files::get_file_infos(db, ids);
    BatchPlan plan;
    std::map<std::int64_t, FilePlace> current;
    for (std::size_t i = 0; i < renames.size(); ++i) {
        auto row = rows ? (*rows)[i] : std::expected<files::FileInfo, std::string>(std::unexpected(rows.error()));
        if (auto refused = not_renamable(row)) {
            plan.early.push_back({i, *refused});
            continue;
        }
        auto [at, first_seen] = current.try_emplace(row->id, FilePlace{row->name, row->path});
        if (first_seen) plan.places.emplace(row->id, at->second);
        auto& place = at->second;
        std::string new_path = names::with_last_component(place.path, renames[i].new_name);
        plan.planned.push_back({row->id, place.name, renames[i].new_name, place.path, new_path});
        plan.request_index.push_back(i);
        place = {renames[i].new_name, new_path};
    }
    return plan;
}

// The batch's failures in request order.
std::vector<BatchRenameFailure> failures_of(const BatchPlan& plan, const ChunkedRenames& run,
                                            const std::vector<RenameInstruction>& renames) {
    std::vector<std::pair<std::size_t, std::string>> failed;
    for (const auto& early : plan.early) failed.emplace_back(early.index, early.error);
    for (std::size_t at = 0; at < run.done().size(); ++at)
        if (!run.done()[at]) failed.emplace_back(plan.request_index[at], run.errors()[at]);
    std::sort(failed.begin(), failed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<BatchRenameFailure> out;
    for (auto& [index, error] : failed) out.push_back({renames[index].file_id, std::move(error)});
    return out;
}

BatchRenameResult summarize(std::uint64_t renamed, std::vector<BatchRenameFailure> failed, std::string undo_id) {
    if (failed.empty()) return {T::Success, renamed, {}, std::move(undo_id), ""};
    if (renamed == 0)
        return {T::Error,
                0,
                {},
                "",
                fmt::format("All {} renames failed. First error: {}", failed.size(), failed.front().error)};
    return {T::PartialSuccess, renamed, std::move(failed), std::move(undo_id), ""};
}

// The record is written with every planned rename before the first one, so
// a crash leaves what is needed to finish the batch at the next start. The
// refusal text when it cannot be written.
std::optional<std::string> begin_record(const persistence::store::Database& db, const std::string& undo_id,
                                        const std::vector<UndoEntry>& planned,
                                        const std::optional<std::string>& reverses) {
    auto data = names::undo_data_text(planned);
    auto begun =
        db.with_connection_mut([&](Connection& conn) { return undo::begin_batch(conn, undo_id, data, reverses); });
    if (begun) return std::nullopt;
    logger()->error("Failed to store undo record: {}", begun.error().display());
    return unrecorded_batch_text(begun.error().display());
}

// The batch's steps: check the names, plan from the rows, store the record
// with every planned rename, rename chunk by chunk, then end the record.
BatchRenameResult run_batch(const Services& s, const std::vector<RenameInstruction>& renames,
                            const std::optional<Reversal>& reversal, const BatchRenameCheckpoint& checkpoint) {
    if (renames.empty()) return {T::Success, 0, {}, "", ""};
    if (auto invalid = names::first_invalid_name(renames)) return {T::Error, 0, {}, "", *invalid};
    std::string undo_id = operations::progress::generate_operation_id();
    auto plan = plan_batch(*s.db, renames);
    std::optional<std::string> reverses;
    if (reversal) reverses = reversal->undo_id;
    // Without its record a crash could not be finished nor the batch undone,
    // and renamed files whose rows could not follow would lose their tags.
    if (!plan.planned.empty())
        if (auto refused = begin_record(*s.db, undo_id, plan.planned, reverses))
            return {T::Error, 0, {}, "", std::move(*refused)};

    ChunkedRenames run(*s.db, s.lock->claimed_paths(), undo_id, !plan.planned.empty(), plan.planned, plan.places);
    run.run_from(0, DiskStep::Rename, checkpoint);

    auto renamed = run.succeeded();
    auto failed = failures_of(plan, run, renames);
    auto result = summarize(renamed.size(), failed, undo_id);
    std::optional<undo::ReversedRecordChange> reversed;
    if (reversal) {
        std::set<std::int64_t> failed_files;
        for (const auto& f : failed) failed_files.insert(f.file_id);
        reversed = reversed_record_change(*reversal, result.type, failed_files);
    }
    if (!plan.planned.empty() || reversed) finish_batch_record(*s.db, undo_id, renamed, reversed);
    return result;
}

} // namespace

BatchRenameResult execute_batch_rename(const Services& s, const std::vector<RenameInstruction>& renames,
                                       const BatchRenameCheckpoint& checkpoint) {
    return run_batch(s, renames, std::nullopt, checkpoint);
}

// The undone record goes in the same transaction that ends the reverse
// batch (or keeps the entries still to reverse), so a crash never leaves a
// reversed record that looks undoable.
std::expected<BatchRenameResult, std::string> undo_batch_rename(const Services& s, const std::string& undo_id,
                                                                const BatchRenameCheckpoint& checkpoint) {
    auto data = s.db->with_connection([&](Connection& conn) { return undo::read_record(conn, undo_id); });
    if (!data) return std::unexpected("Undo record not found: " + data.error().display());
    auto entries = names::parse_undo_data(*data);
    if (!entries) return std::unexpected("Invalid undo data: " + entries.error());
    std::vector<RenameInstruction> reverse;
    for (const auto& e : *entries) reverse.push_back({e.file_id, e.old_name});
    if (reverse.empty())
        (void)s.db->with_connection_mut([&](Connection& conn) { return undo::delete_record(conn, undo_id); });
    auto result = run_batch(s, reverse, Reversal{undo_id, *entries}, checkpoint);
    if (result.type == T::Success) result.undo_id.clear();
    return result;
}

} // namespace quillmoor::commands::file_operations
