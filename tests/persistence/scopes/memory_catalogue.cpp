/*
 * Runs built filter conditions and statements on a real SQLite engine, against a reduced schema
 * held in memory. The constructor opens the database and loads the tables with their fixed sources
 * and labels; tests then add files, tags and labels and query them. File values and filter
 * parameters go through prepare, which binds them in order and hands the statement to its caller
 * to step and finalise. SQL that cannot be prepared, and inserts that fail, are thrown as
 * std::runtime_error, so tests need no result checks for them.
 */
#include "memory_catalogue.hpp"

#include <stdexcept>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace quillmoor::testing {

namespace {

// A filter that reads a column absent from these tables fails in prepare, so a new condition may
// need its column added here. Source 1 is given an explicit NULL, because leaving sync_status out
// would store the default 'idle'.
const char* const SCHEMA = R"(
CREATE TABLE sources (id INTEGER PRIMARY KEY AUTOINCREMENT, sync_status TEXT DEFAULT 'idle');
CREATE TABLE files (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  source_id INTEGER NOT NULL REFERENCES sources(id) ON DELETE CASCADE,
  name TEXT NOT NULL, extension TEXT, path TEXT NOT NULL,
  size INTEGER NOT NULL DEFAULT 0, modified_at INTEGER NOT NULL,
  archive_id INTEGER REFERENCES files(id) ON DELETE CASCADE,
  archive_path TEXT, remote_id TEXT, mime_type TEXT,
  is_hidden INTEGER NOT NULL DEFAULT 0, is_bundle INTEGER NOT NULL DEFAULT 0,
  UNIQUE(source_id, path));
CREATE TABLE file_tags (id INTEGER PRIMARY KEY AUTOINCREMENT, file_id INTEGER NOT NULL,
  tag_id INTEGER NOT NULL, UNIQUE(file_id, tag_id));
CREATE INDEX idx_file_tags_tag_id ON file_tags(tag_id);
CREATE TABLE color_labels (id INTEGER PRIMARY KEY AUTOINCREMENT, sort_order INTEGER NOT NULL);
CREATE TABLE file_color_labels (id INTEGER PRIMARY KEY AUTOINCREMENT, file_id INTEGER NOT NULL UNIQUE,
  color_label_id INTEGER NOT NULL);
CREATE INDEX idx_file_color_labels_color_label_id ON file_color_labels(color_label_id);
INSERT INTO sources (id, sync_status) VALUES (1, NULL), (2, 'idle'), (3, 'disconnected');
INSERT INTO color_labels (id, sort_order) VALUES (1, 1), (2, 2);
)";

// SQLITE_TRANSIENT makes SQLite copy the text at once. This is needed because add_file passes a
// temporary vector that is destroyed before the statement is stepped. The last branch treats
// whatever remains as text, so a new kind of parameter without data() and size() needs a branch of
// its own.
void bind(sqlite3_stmt* stmt, int index, const persistence::SqlParam& param) {
    std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                sqlite3_bind_null(stmt, index);
            else if constexpr (std::is_same_v<T, std::int64_t>)
                sqlite3_bind_int64(stmt, index, value);
            else if constexpr (std::is_same_v<T, double>)
                sqlite3_bind_double(stmt, index, value);
            else
                sqlite3_bind_text(stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
        },
        param);
}

// Without a slash rfind returns npos, and npos + 1 wraps to 0, so "a.txt" stays whole while
// "/x/b.txt" gives "b.txt".
std::string last_component(const std::string& path) { return path.substr(path.rfind('/') + 1); }

} // namespace

MemoryCatalogue::MemoryCatalogue() {
    if (sqlite3_open(":memory:", &m_db) != SQLITE_OK) throw std::runtime_error("cannot open sqlite");
    exec(SCHEMA);
}

// sqlite3_close refuses to close while statements are open, so every statement from prepare has to
// be finalised before this point.
MemoryCatalogue::~MemoryCatalogue() { sqlite3_close(m_db); }

void MemoryCatalogue::exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // SQLite allocates the message, so it is copied first and freed before the throw leaves
        // the function.
        std::string text = message ? message : "unknown";
        sqlite3_free(message);
        throw std::runtime_error(text);
    }
}

sqlite3_stmt* MemoryCatalogue::prepare(const std::string& sql, const std::vector<persistence::SqlParam>& params) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(fmt::format("{}: {}", sqlite3_errmsg(m_db), sql));
    // SQLite treats an unbound placeholder as NULL without any error, so conditions and parameters
    // that drift apart would just select the wrong files. Comparing the counts makes such a
    // mismatch fail at once.
    if (sqlite3_bind_parameter_count(stmt) != static_cast<int>(params.size()))
        throw std::runtime_error(fmt::format("placeholder count differs from {} params: {}", params.size(), sql));
    for (std::size_t i = 0; i < params.size(); ++i) bind(stmt, static_cast<int>(i + 1), params[i]);
    return stmt;
}

std::int64_t MemoryCatalogue::add_file(const File& file) {
    // An absent extension or archive becomes an empty SqlParam and is stored as NULL. The eight
    // values must stay in the order of the column list; columns left out, such as is_bundle, keep
    // their defaults.
    auto* stmt = prepare("INSERT INTO files (source_id, name, extension, path, size, modified_at, archive_id, "
                         "is_hidden) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                         {file.source_id, last_component(file.path),
                          file.extension ? persistence::SqlParam(*file.extension) : persistence::SqlParam(), file.path,
                          file.size, file.modified_at,
                          file.archive_id ? persistence::SqlParam(*file.archive_id) : persistence::SqlParam(),
                          std::int64_t{file.hidden}});
    int rc = sqlite3_step(stmt);
    // Finalised before the result is tested, so the statement is released on the throwing path
    // too.
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(m_db));
    return sqlite3_last_insert_rowid(m_db);
}

void MemoryCatalogue::tag(std::int64_t file_id, std::int64_t tag_id) {
    exec(fmt::format("INSERT INTO file_tags (file_id, tag_id) VALUES ({}, {})", file_id, tag_id).c_str());
}

// file_id is UNIQUE in this table, so a second label for the same file throws and does not replace
// the first.
void MemoryCatalogue::label(std::int64_t file_id, std::int64_t color_label_id) {
    exec(fmt::format("INSERT INTO file_color_labels (file_id, color_label_id) VALUES ({}, {})", file_id, color_label_id)
             .c_str());
}

// Conditions must use the aliases f and s, and their parameters must follow the order of the
// joined text. At least one condition is needed, since an empty WHERE is a syntax error that
// prepare throws. A condition with an OR at its top level needs its own parentheses, because AND
// binds tighter.
std::vector<std::string> MemoryCatalogue::select_paths(const persistence::scopes::FilterConditions& built) {
    auto sql = fmt::format("SELECT f.path FROM files f INNER JOIN sources s ON f.source_id = s.id WHERE {} "
                           "ORDER BY f.path COLLATE BINARY",
                           fmt::join(built.conditions, " AND "));
    auto* stmt = prepare(sql, built.params);
    std::vector<std::string> out;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    return out;
}

std::vector<std::vector<std::int64_t>> MemoryCatalogue::run(const persistence::scopes::FilterStatement& statement) {
    auto* stmt = prepare(statement.sql, statement.params);
    std::vector<std::vector<std::int64_t>> rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        auto& row = rows.emplace_back();
        // The column count comes from the statement, so any result width works. A NULL column
        // reads as 0 and cannot be told from a stored 0.
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) row.push_back(sqlite3_column_int64(stmt, i));
    }
    sqlite3_finalize(stmt);
    return rows;
}

} // namespace quillmoor::testing
