#include "persistence/files/load_indexes.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "persistence/db/database.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/schema/index_names.hpp"
#include "persistence/schema/schema_sql.hpp"
#include "support/error.hpp"

namespace quillmoor::persistence::files {

namespace {

using schema_sql::NamedIndex;

// The secondary indexes of files that an open or the deferred migrations
// make again when missing, and that no statement names for itself without
// first asking whether it is there. The indexes by date, remote id and
// archive stay: statements name them (a date filter, a cloud or share sync
// beside the first index, a removal), and a named index that is missing
// fails the statement. Remote ids and archives are empty for a local load,
// so their indexes only grow at their end.
constexpr std::array<NamedIndex, 5> LOAD_INDEXES{{
    schema_sql::CORE_FILES_INDEXES[3],
    {index_names::FILES_SOURCE_TOP_NAME, index_names::CREATE_FILES_SOURCE_TOP_NAME},
    {index_names::FILES_SOURCE_SHOWN_NAME, index_names::CREATE_FILES_SOURCE_SHOWN_NAME},
    {index_names::FILES_SOURCE_PARENT_NAME, index_names::CREATE_FILES_SOURCE_PARENT_NAME},
    {index_names::FILES_SOURCE_GENERATION, index_names::CREATE_FILES_SOURCE_GENERATION},
}};

const NamedIndex* load_index_named(std::string_view name) {
    for (const auto& index : LOAD_INDEXES)
        if (name == index.name) return &index;
    return nullptr;
}

// Helper threads of the sorter while an index is built.
constexpr int SORT_HELPER_THREADS = 4;

DbResult<bool> index_exists(Connection& conn, const char* name) {
    return conn.query_value<bool>(
        "SELECT COUNT(*) > 0 FROM sqlite_master WHERE type = 'index' AND name = ?1 AND tbl_name = 'files'", name);
}

DbResult<SetAsideIndexes> drop_if_empty(Connection& conn) {
    SetAsideIndexes set_aside;
    if (TRY(conn.query_value<bool>("SELECT EXISTS (SELECT 1 FROM files)"))) return set_aside;
    for (const auto& index : LOAD_INDEXES) {
        if (!TRY(index_exists(conn, index.name))) continue;
        TRY(conn.execute_batch(std::string("DROP INDEX ") + index.name));
        set_aside.names.emplace_back(index.name);
    }
    return set_aside;
}

// The sort of each build runs on helper threads as well, which about halves
// the time a build holds the writer; the writer sorts alone again after it.
DbResult<void> build_with_helper_threads(Connection& conn, const NamedIndex& index) {
    TRY(conn.execute_batch(fmt::format("PRAGMA threads = {}", SORT_HELPER_THREADS)));
    auto built = conn.execute_batch(index.create_sql);
    TRY(conn.execute_batch("PRAGMA threads = 0"));
    return built;
}

} // namespace

DbResult<SetAsideIndexes> set_aside_files_indexes(const store::Database& db) {
    return db.with_connection_mut(
        [](Connection& conn) { return in_transaction(conn, [](Connection& c) { return drop_if_empty(c); }); });
}

// Each build is followed by a checkpoint outside the writer, as between
// the load's chunks, so the log does not carry every index until the end.
DbResult<void> rebuild_files_indexes(const store::Database& db, const SetAsideIndexes& set_aside) {
    for (const auto& name : set_aside.names) {
        const auto* index = load_index_named(name);
        if (!index) continue;
        TRY(db.with_connection_mut([index](Connection& conn) { return build_with_helper_threads(conn, *index); }));
        TRY(db.checkpoint_bulk_log());
    }
    return {};
}

} // namespace quillmoor::persistence::files
