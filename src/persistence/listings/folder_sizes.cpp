/*
 * Measures folders one after another with at most two prepared statements, one for the root and
 * one for other folders, each created when first needed and then rebound for later paths. The
 * source's type and the plan are looked up before the cancellable read begins, and stay fixed for
 * all its paths.
 */
#include "persistence/listings/folder_sizes.hpp"

#include <optional>

#include "persistence/db/read_steps.hpp"
#include "support/error.hpp"

namespace quillmoor::persistence::listings {

namespace {

// SQLite integers are signed, and a plain cast would turn -1 into 18446744073709551615, so a
// negative total is reported as an error instead.
DbResult<std::uint64_t> non_negative(const Statement& row, int index) {
    auto value = TRY(row.get<std::int64_t>(index));
    if (value < 0) return std::unexpected(DbError::integer_out_of_range(value, index));
    return static_cast<std::uint64_t>(value);
}

// The first reset is needed because SQLite refuses new bindings on a statement that has been
// stepped; the last one ends the read once both columns are copied. An aggregate gives one row
// even for an empty folder, so a missing row is an error.
DbResult<FolderSizeInfo> measure(Statement& stmt, const std::vector<SqlParam>& params) {
    stmt.reset();
    TRY(stmt.bind_values(params));
    if (!TRY(stmt.step())) return std::unexpected(DbError::no_rows());
    FolderSizeInfo info{TRY(non_negative(stmt, 0)), TRY(non_negative(stmt, 1))};
    stmt.reset();
    return info;
}

} // namespace

void to_json(support::json::OrderedJson& j, const FolderSizeInfo& info) {
    j = support::json::OrderedJson{{"totalSize", info.total_size}, {"fileCount", info.file_count}};
}

// Each path is measured as the folder the listing reads it as (trailing
// slashes dropped, a remote source's "/cloud-source/{id}/…" from its root)
// and answered under the text asked for: no backslash rewriting.
DbResult<FolderSizes> read_folder_sizes(Connection& conn, ListingPlan plan, models::SourceId source_id,
                                        std::optional<std::string_view> source_type,
                                        const std::vector<std::string>& folder_paths) {
    std::optional<Statement> folder_stmt;
    std::optional<Statement> root_stmt;
    FolderSizes sizes;
    for (const auto& path : folder_paths) {
        ListedFolder folder = listed_folder(path, source_type);
        // A reference to the slot itself, so a statement emplaced below remains for later paths of
        // the same shape.
        auto& stmt = folder.is_root() ? root_stmt : folder_stmt;
        // A reused statement does not go through prepare_read_step, so the interrupt is checked
        // explicitly between paths.
        if (!stmt)
            stmt.emplace(TRY(prepare_read_step(conn, folder_size_sql(plan, folder.is_root()))));
        else
            TRY(check_read_interrupt(conn));
        // Keyed by the requested text, not the resolved one: "/r/Docs" and "/r/Docs/" are measured
        // alike but answered as two entries.
        sizes[path] = TRY(measure(*stmt, folder_size_params(plan, source_id, folder)));
    }
    return sizes;
}

std::expected<FolderSizes, std::string> folder_sizes_read(const store::Database& db, models::SourceId source_id,
                                                          const std::vector<std::string>& folder_paths,
                                                          const CancelTag& cancel) {
    if (folder_paths.empty()) return FolderSizes{};
    auto type = TRY(source_type(db, source_id));
    auto plan = current_plan(db);
    auto sizes = db.with_connection_cancellable(cancel.group_view(), cancel.generation, [&](Connection& c) {
        return read_folder_sizes(c, plan, source_id, type, folder_paths);
    });
    if (!sizes) return std::unexpected(read_error_text(sizes.error()));
    return std::move(*sizes);
}

} // namespace quillmoor::persistence::listings
