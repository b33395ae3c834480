#include "commands/file_operations/batch_rename.hpp"

#include <set>

#include <fmt/format.h>

#include "operations/batch_rename/names.hpp"
#include "operations/progress.hpp"
#include "persistence/files_operations.hpp"
#include "persistence/rename_undo.hpp"
#include "persistence/store.hpp"
#include "support/log.hpp"

namespace quillmoor::commands::file_operations {

namespace files = persistence::files;
namespace undo = persistence::rename_undo;
namespace names = operations::batch_rename;
using names::BatchRenameFailure;
using names::UndoEntry;
using persistence::Connection;
using T = BatchRenameResult::Type;

namespace {

auto logger() { return support::log::get("quillmoor_lib::operations::batch_rename"); }

std::expected<UndoEntry, std::string> rename_single_file(const Services& s, const RenameInstruction& rename) {
    auto row = files::get_file_info(*s.db, rename.file_id);
    if (!row) return std::unexpected("File not found: " + row.error());
    if (row->archive_id) return std::unexpected("Cannot rename files inside archives");
    if (source_type_of(*s.db, row->source_id) == "network")
        return std::unexpected("Renaming files on network shares is not available yet");
    if (row->remote_id) return std::unexpected("Renaming files on cloud drives is not available yet");
    auto new_path = TRY(names::rename_on_disk(row->id, row->path, row->name, rename.new_name));
    auto updated = s.db->with_connection_mut(
        [&](Connection& conn) { return files::update_renamed_row(conn, row->id, rename.new_name, new_path); });
    if (!updated) return std::unexpected("Failed to update database: " + updated.error().display());
    return UndoEntry{row->id, row->name, rename.new_name, row->path, new_path};
}

BatchRenameResult summarize(std::uint64_t renamed, std::vector<BatchRenameFailure> failed, std::string undo_id) {
    if (failed.empty()) return {T::Success, renamed, {}, std::move(undo_id), ""};
    if (renamed == 0)
        return {T::Error, 0, {}, "", fmt::format("All {} renames failed. First error: {}", failed.size(), failed.front().error)};
    return {T::PartialSuccess, renamed, std::move(failed), std::move(undo_id), ""};
}

// After a partial undo only the entries not reversed stay in the record.
void keep_unreversed(const Services& s, const std::string& undo_id, const std::vector<UndoEntry>& entries,
                     const std::vector<BatchRenameFailure>& failed) {
    std::set<std::int64_t> still;
    for (const auto& f : failed) still.insert(f.file_id);
    std::vector<UndoEntry> left;
    for (const auto& e : entries)
        if (still.contains(e.file_id)) left.push_back(e);
    auto data = names::undo_data_text(left);
    (void)s.db->with_connection_mut([&](Connection& conn) { return undo::replace_record_data(conn, undo_id, data); });
}

} // namespace

BatchRenameResult execute_batch_rename(const Services& s, const std::vector<RenameInstruction>& renames) {
    if (renames.empty()) return {T::Success, 0, {}, "", ""};
    if (auto invalid = names::first_invalid_name(renames)) return {T::Error, 0, {}, "", *invalid};
    std::string undo_id = operations::progress::generate_operation_id();
    std::vector<UndoEntry> done;
    std::vector<BatchRenameFailure> failed;
    for (const auto& rename : renames) {
        auto entry = rename_single_file(s, rename);
        if (entry) done.push_back(std::move(*entry));
        else failed.push_back({rename.file_id, entry.error()});
    }
    if (!done.empty()) {
        auto stored = s.db->with_connection_mut(
            [&](Connection& conn) { return undo::store_record(conn, undo_id, names::undo_data_text(done)); });
        if (!stored) logger()->error("Failed to store undo record: {}", stored.error().display());
    }
    return summarize(done.size(), std::move(failed), std::move(undo_id));
}

std::expected<BatchRenameResult, std::string> undo_batch_rename(const Services& s, const std::string& undo_id) {
    auto data = s.db->with_connection([&](Connection& conn) { return undo::read_record(conn, undo_id); });
    if (!data) return std::unexpected("Undo record not found: " + data.error().display());
    auto entries = names::parse_undo_data(*data);
    if (!entries) return std::unexpected("Invalid undo data: " + entries.error());
    std::vector<RenameInstruction> reverse;
    for (const auto& e : *entries) reverse.push_back({e.file_id, e.old_name});
    auto result = execute_batch_rename(s, reverse);
    if (result.type == T::Success) {
        (void)s.db->with_connection_mut([&](Connection& conn) { return undo::delete_record(conn, undo_id); });
        result.undo_id.clear();
    } else if (result.type == T::PartialSuccess) {
        keep_unreversed(s, undo_id, *entries, result.failed);
    }
    return result;
}

} // namespace quillmoor::commands::file_operations
