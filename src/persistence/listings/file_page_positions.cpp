#include "persistence/listings/file_page_positions.hpp"

#include <algorithm>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "persistence/db/read_steps.hpp"
#include "persistence/files/row.hpp"
#include "persistence/listings/listing_sql.hpp"
#include "support/error.hpp"

namespace quillmoor::persistence::listings {

namespace {

using models::indexed_file::IndexedFile;

// Enough for every pane of every window paging at once.
constexpr std::size_t REMEMBERED_ENDS = 32;

constexpr const char* NAME_INDEX = "idx_files_source_top_name";

// The list a page belongs to, and where in it the page ended.
struct PageEnd {
    std::uint64_t catalogue = 0;
    models::SourceId source_id = 0;
    models::SortDirection sort_dir = models::SortDirection::Asc;
    bool show_hidden = false;
    std::uint64_t end_offset = 0;
    std::string last_name;
    models::FileId last_id = 0;
    std::uint64_t writes = 0;

    bool same_place(const PageEnd& other) const {
        return catalogue == other.catalogue && source_id == other.source_id && sort_dir == other.sort_dir &&
               show_hidden == other.show_hidden && end_offset == other.end_offset;
    }
};

class RememberedEnds {
public:
    std::optional<PageEnd> find(const PageEnd& place) {
        std::lock_guard lock(m_mutex);
        auto it = std::ranges::find_if(m_ends, [&](const PageEnd& e) { return e.same_place(place); });
        if (it == m_ends.end()) return std::nullopt;
        return *it;
    }

    void remember(PageEnd end) {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_ends, [&](const PageEnd& e) { return e.same_place(end); });
        m_ends.push_front(std::move(end));
        if (m_ends.size() > REMEMBERED_ENDS) m_ends.pop_back();
    }

    void clear() {
        std::lock_guard lock(m_mutex);
        m_ends.clear();
    }

private:
    std::mutex m_mutex;
    std::deque<PageEnd> m_ends; // the most recent first
};

RememberedEnds& remembered() {
    static RememberedEnds ends;
    return ends;
}

// The rows after (name, id) in the order of the name index: names compared
// case-blind, then row ids. The first bound lets the index seek to the key;
// the row value then skips the ties already served.
std::string resumed_page_sql(models::SortDirection dir) {
    const bool asc = dir == models::SortDirection::Asc;
    std::string sql = "SELECT id, source_id, name, extension, path, size, modified_at, archive_id, archive_path, "
                      "remote_id, mime_type, is_bundle\n"
                      "FROM files\n"
                      "WHERE source_id = ?1 AND archive_id IS NULL AND (is_hidden = 0 OR ?2 = 1)\n";
    sql += asc ? "AND name >= ?4 COLLATE NOCASE AND (name COLLATE NOCASE, id) > (?4, ?5)\n"
                 "ORDER BY name COLLATE NOCASE ASC, id ASC\n"
               : "AND name <= ?4 COLLATE NOCASE AND (name COLLATE NOCASE, id) < (?4, ?5)\n"
                 "ORDER BY name COLLATE NOCASE DESC, id DESC\n";
    return sql + "LIMIT ?3";
}

// Whether the page statement walks the name index without sorting, so that
// its ties come in row-id order (backwards when descending).
DbResult<bool> walks_name_index(Connection& conn, models::SortDirection dir) {
    auto stmt = TRY(conn.prepare("EXPLAIN QUERY PLAN " + file_page_sql(models::SortColumn::Name, dir)));
    bool uses_index = false;
    bool sorts = false;
    while (TRY(stmt.step())) {
        auto detail = TRY(stmt.get<std::string>(3));
        if (detail.find(NAME_INDEX) != std::string::npos) uses_index = true;
        if (detail.find("TEMP B-TREE") != std::string::npos) sorts = true;
    }
    return uses_index && !sorts;
}

DbResult<std::vector<IndexedFile>> read_after(Connection& conn, const FilePageRequest& request, const PageEnd& end) {
    auto stmt = TRY(prepare_read_step(conn, resumed_page_sql(request.sort_dir)));
    auto limit = static_cast<std::int64_t>(std::min<std::uint64_t>(request.limit, INT64_MAX));
    TRY(stmt.bind_all(source_id_param(request.source_id), request.show_hidden, limit, end.last_name, end.last_id));
    return stmt.collect([](const Statement& row) { return files::indexed_file_from_row(row); });
}

} // namespace

DbResult<std::vector<IndexedFile>> read_file_page_resuming(Connection& conn, const FilePageRequest& request,
                                                           store::ChangeMark mark) {
    const bool by_name = request.sort_by == models::SortColumn::Name;
    PageEnd place{mark.catalogue, request.source_id, request.sort_dir, request.show_hidden, request.offset, {}, 0, 0};
    std::optional<PageEnd> start;
    if (by_name && request.offset > 0 && request.limit > 0) start = remembered().find(place);
    if (start && start->writes != mark.writes) start.reset();

    std::vector<IndexedFile> rows;
    if (start) {
        rows = TRY(read_after(conn, request, *start));
    } else {
        rows = TRY(read_file_page(conn, request));
        if (!by_name || rows.empty() || !TRY(walks_name_index(conn, request.sort_dir))) return rows;
    }
    if (rows.empty() || request.offset > UINT64_MAX - rows.size()) return rows;
    place.end_offset = request.offset + rows.size();
    place.last_name = rows.back().name;
    place.last_id = rows.back().id;
    place.writes = mark.writes;
    remembered().remember(std::move(place));
    return rows;
}

void forget_file_page_ends() { remembered().clear(); }

} // namespace quillmoor::persistence::listings
