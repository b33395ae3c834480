#include "commands/file_operations/batch_rename.hpp"

#include <map>
#include <set>

#include <fmt/format.h>

#include "operations/batch_rename/names.hpp"
#include "operations/progress.hpp"
#include "persistence/files/operations.hpp"
#include "persistence/rename_undo/rename_undo.hpp"
#include "persistence/db/database.hpp"
#include "persistence/db/transaction.hpp"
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

constexpr std::size_t RENAMES_PER_TRANSACTION = 500;

// The rows of a batch, read once and kept up to date as files are renamed,
// so a file named twice starts its second rename where the first left it.
class BatchRows {
public:
    BatchRows(const Services& s, const std::vector<RenameInstruction>& renames) : m_services(s) {
        std::vector<std::int64_t> ids;
        for (const auto& r : renames) ids.push_back(r.file_id);
        auto read = files::get_file_infos(*s.db, ids);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (!read) m_rows.emplace(ids[i], std::unexpected(read.error()));
            else m_rows.emplace(ids[i], (*read)[i]);
        }
    }
    const std::expected<files::FileInfo, std::string>& row(std::int64_t id) const { return m_rows.at(id); }
    void renamed(std::int64_t id, const std::string& name, const std::string& path) {
        m_rows.at(id)->name = name;
        m_rows.at(id)->path = path;
    }
    std::string source_type(std::int64_t source_id) {
        auto it = m_types.find(source_id);
        if (it == m_types.end()) it = m_types.emplace(source_id, source_type_of(*m_services.db, source_id).value_or("")).first;
        return it->second;
    }

private:
    const Services& m_services;
    std::map<std::int64_t, std::expected<files::FileInfo, std::string>> m_rows;
    std::map<std::int64_t, std::string> m_types;
};

// The disk half of one rename; the row is written with its chunk.
std::expected<UndoEntry, std::string> rename_on_disk(BatchRows& rows, const RenameInstruction& rename) {
    const auto& row = rows.row(rename.file_id);
    if (!row) return std::unexpected("File not found: " + row.error());
    if (row->archive_id) return std::unexpected("Cannot rename files inside archives");
    if (rows.source_type(row->source_id) == "network")
        return std::unexpected("Renaming files on network shares is not available yet");
    if (row->remote_id) return std::unexpected("Renaming files on cloud drives is not available yet");
    auto new_path = TRY(names::rename_on_disk(row->id, row->path, row->name, rename.new_name));
    UndoEntry entry{row->id, row->name, rename.new_name, row->path, new_path};
    rows.renamed(row->id, rename.new_name, new_path);
    return entry;
}

// One transaction for a chunk's row updates; a failed one fails its files,
// which stay renamed on disk and leave the undo record.
void write_rows(const Services& s, std::vector<std::expected<UndoEntry, std::string>>& outcomes, std::size_t from) {
    auto written = s.db->with_connection_mut([&](Connection& conn) {
        return persistence::in_transaction(conn, [&](Connection& c) -> persistence::DbResult<void> {
            for (std::size_t i = from; i < outcomes.size(); ++i)
                if (outcomes[i]) TRY(files::update_renamed_row(c, outcomes[i]->file_id, outcomes[i]->new_name, outcomes[i]->new_path));
            return {};
        });
    });
    if (written) return;
    for (std::size_t i = from; i < outcomes.size(); ++i)
        if (outcomes[i]) outcomes[i] = std::unexpected("Failed to update database: " + written.error().display());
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
    BatchRows rows(s, renames);
    std::vector<std::expected<UndoEntry, std::string>> outcomes;
    for (std::size_t start = 0; start < renames.size(); start += RENAMES_PER_TRANSACTION) {
        std::size_t end = std::min(renames.size(), start + RENAMES_PER_TRANSACTION);
        for (std::size_t i = start; i < end; ++i) outcomes.push_back(rename_on_disk(rows, renames[i]));
        write_rows(s, outcomes, start);
    }
    std::vector<UndoEntry> done;
    std::vector<BatchRenameFailure> failed;
    for (std::size_t i = 0; i < renames.size(); ++i) {
        if (outcomes[i]) done.push_back(std::move(*outcomes[i]));
        else failed.push_back({renames[i].file_id, outcomes[i].error()});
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
