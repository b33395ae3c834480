#include "persistence/listings/file_page_positions.hpp"

#include <algorithm>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "persistence/db/read_steps.hpp"
#include "persistence/files/row.hpp"
#include "persistence/listings/listing_sql.hpp"
#include "persistence/schema/schema.hpp"
#include "support/error.hpp"

namespace quillmoor::persistence::listings {

namespace {

using models::indexed_file::IndexedFile;

// Rows between two kept positions: a page is read from the kept position
// before it, so it never steps over more index entries than this.
constexpr std::uint64_t STRIDE = 1024;

// Enough for every pane of every window paging at once.
constexpr std::size_t REMEMBERED_LISTS = 8;

// A row's place in the name order: its name (compared case-blind), then its id.
struct SortKey {
    std::string name;
    models::FileId id = 0;
};

// Which list, as of which write.
struct ListKey {
    std::uint64_t catalogue = 0;
    std::uint64_t writes = 0;
    models::SourceId source_id = 0;
    models::SortDirection sort_dir = models::SortDirection::Asc;
    bool show_hidden = false;
    bool operator==(const ListKey&) const = default;
};

// The keys of the rows at positions STRIDE - 1, 2 * STRIDE - 1, …: keys[k]
// is the last row before position (k + 1) * STRIDE. Known from the top of
// the list down to where a read has gone; `ended` once the list's end was met.
struct KeptPositions {
    ListKey list;
    std::vector<SortKey> keys;
    bool ended = false;
    std::optional<std::uint64_t> rows; // the list's length, once counted
};

// What a read needs of a list's kept positions: the key asked for, or the
// last one kept when that is not known yet (none when nothing is kept), how
// many keys there are, and whether the list ended after them.
struct KnownStart {
    std::vector<SortKey> keys;
    std::size_t count = 0;
    bool ended = false;
    std::optional<std::uint64_t> rows;
};

class RememberedLists {
public:
    // The kept key `wanted` (when known) and the last one kept.
    KnownStart find(const ListKey& list, std::size_t wanted) {
        std::lock_guard lock(m_mutex);
        KnownStart out;
        auto it = std::ranges::find_if(m_lists, [&](const KeptPositions& p) { return p.list == list; });
        if (it == m_lists.end()) return out;
        if (it != m_lists.begin()) it = std::rotate(m_lists.begin(), it, std::next(it)) - 1;
        out.count = it->keys.size();
        out.ended = it->ended;
        out.rows = it->rows;
        if (wanted < out.count)
            out.keys.push_back(it->keys[wanted]);
        else if (out.count > 0)
            out.keys.push_back(it->keys.back());
        return out;
    }

    // Adds keys found past the `from` first kept ones; a list another read
    // has moved on since keeps what it has. Lists of the catalogue as it was
    // before a later write go.
    void extend(const ListKey& list, std::size_t from, std::vector<SortKey> found, bool ended) {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_lists, [&](const KeptPositions& p) {
            return p.list.catalogue == list.catalogue && p.list.writes < list.writes;
        });
        auto it = std::ranges::find_if(m_lists, [&](const KeptPositions& p) { return p.list == list; });
        if (it == m_lists.end()) {
            if (from != 0) return;
            m_lists.push_front(KeptPositions{list, {}, false, std::nullopt});
            it = m_lists.begin();
        }
        if (it->keys.size() != from) return;
        it->keys.insert(it->keys.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
        it->ended = ended;
        if (it != m_lists.begin()) std::rotate(m_lists.begin(), it, std::next(it));
        if (m_lists.size() > REMEMBERED_LISTS) m_lists.pop_back();
    }

    // Notes the length of a list whose keys reach its end.
    void count(const ListKey& list, std::uint64_t rows) {
        std::lock_guard lock(m_mutex);
        auto it = std::ranges::find_if(m_lists, [&](const KeptPositions& p) { return p.list == list; });
        if (it != m_lists.end() && it->ended) it->rows = rows;
    }

    void clear() {
        std::lock_guard lock(m_mutex);
        m_lists.clear();
    }

private:
    std::mutex m_mutex;
    std::deque<KeptPositions> m_lists; // the most recently used first
};

RememberedLists& remembered() {
    static RememberedLists lists;
    return lists;
}

} // namespace

namespace {

std::string walk_sql(const char* columns, NameWalk walk, models::SortDirection dir, bool after, const char* paging) {
    const bool asc = dir == models::SortDirection::Asc;
    std::string sql = columns;
    switch (walk) {
    case NameWalk::AllRows:
        sql += "FROM files INDEXED BY idx_files_source_top_name\nWHERE source_id = ?1 AND archive_id IS NULL\n";
        break;
    case NameWalk::ShownRows:
        sql += "FROM files INDEXED BY idx_files_source_shown_name\n"
               "WHERE source_id = ?1 AND is_hidden = 0 AND archive_id IS NULL\n";
        break;
    case NameWalk::ShownRowsTested:
        sql += "FROM files INDEXED BY idx_files_source_top_name\n"
               "WHERE source_id = ?1 AND archive_id IS NULL AND is_hidden = 0\n";
        break;
    }
    // The first bound lets the index seek to the key; the row value then
    // skips the ties already passed.
    if (after)
        sql += asc ? "AND name >= ?2 COLLATE NOCASE AND (name COLLATE NOCASE, id) > (?2, ?3)\n"
                   : "AND name <= ?2 COLLATE NOCASE AND (name COLLATE NOCASE, id) < (?2, ?3)\n";
    sql += asc ? "ORDER BY name COLLATE NOCASE ASC, id ASC\n" : "ORDER BY name COLLATE NOCASE DESC, id DESC\n";
    return sql + paging;
}

DbResult<std::optional<NameWalk>> walk_of(Connection& conn, bool show_hidden) {
    if (show_hidden) {
        if (has_files_source_top_name_index(conn)) return NameWalk::AllRows;
    } else {
        if (has_files_source_shown_name_index(conn)) return NameWalk::ShownRows;
        if (has_files_source_top_name_index(conn)) return NameWalk::ShownRowsTested;
    }
    return std::nullopt;
}

constexpr const char* PAGE_COLUMNS = "SELECT id, source_id, name, extension, path, size, modified_at, archive_id, "
                                     "archive_path, remote_id, mime_type, is_bundle\n";

std::int64_t bounded(std::uint64_t value) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::int64_t>::max()));
}

// Binds the source, the key to start after (when there is one), then `more`.
template <class... More>
DbResult<void> bind_walk(Statement& stmt, models::SourceId source_id, const SortKey* after, More... more) {
    if (after) return stmt.bind_all(source_id_param(source_id), after->name, after->id, more...);
    return stmt.bind_all(source_id_param(source_id), more...);
}

// The key of the row STRIDE rows on from `after` (from the top without it),
// none past the list's end.
DbResult<std::optional<SortKey>> key_a_stride_on(Connection& conn, NameWalk walk, const ListKey& list,
                                                 const SortKey* after) {
    auto stmt = TRY(prepare_cached_read_step(conn, name_key_sql(walk, list.sort_dir, after != nullptr)));
    TRY(bind_walk(*stmt, list.source_id, after, static_cast<std::int64_t>(STRIDE - 1)));
    if (!TRY(stmt->step())) return std::nullopt;
    return SortKey{TRY(stmt->get<std::string>(0)), TRY(stmt->get<models::FileId>(1))};
}

// The kept keys as far as `strides` of them (or the list's end), found now
// and kept where the kept ones do not reach: how many there are, the last of
// them (the one asked for when there are enough), and whether the list ends
// after them.
struct KeptReach {
    std::size_t count = 0;
    std::optional<SortKey> last;
    bool ended = false;
};

DbResult<KeptReach> reach(Connection& conn, NameWalk walk, const ListKey& list, std::size_t strides) {
    auto known = remembered().find(list, strides - 1);
    KeptReach out{known.count, std::nullopt, known.ended};
    if (!known.keys.empty()) out.last = std::move(known.keys.front());
    if (out.count >= strides) {
        out.count = strides;
        return out;
    }
    if (out.ended) return out;
    std::vector<SortKey> found;
    while (out.count + found.size() < strides) {
        auto next = TRY(key_a_stride_on(conn, walk, list, out.last ? &*out.last : nullptr));
        if (!next) {
            out.ended = true;
            break;
        }
        found.push_back(*next);
        out.last = std::move(next);
    }
    remembered().extend(list, known.count, found, out.ended);
    out.count += found.size();
    return out;
}

// Where the page `strides` whole strides down the list starts: after the
// key kept for the row before it. Past the list's end there is no start.
enum class StartKind { Top, AfterKey, PastEnd };
struct PageStart {
    StartKind kind = StartKind::Top;
    SortKey key;
};

DbResult<PageStart> page_start(Connection& conn, NameWalk walk, const ListKey& list, std::size_t strides) {
    if (strides == 0) return PageStart{};
    auto kept = TRY(reach(conn, walk, list, strides));
    if (kept.count < strides) return PageStart{StartKind::PastEnd, {}};
    return PageStart{StartKind::AfterKey, std::move(*kept.last)};
}

DbResult<std::vector<IndexedFile>> read_walked_page(Connection& conn, NameWalk walk, const FilePageRequest& request,
                                                    store::ChangeMark mark) {
    ListKey list{mark.catalogue, mark.writes, request.source_id, request.sort_dir, request.show_hidden};
    auto strides = request.offset / STRIDE;
    auto start = TRY(page_start(conn, walk, list, static_cast<std::size_t>(strides)));
    if (start.kind == StartKind::PastEnd) return std::vector<IndexedFile>{};
    const SortKey* after = start.kind == StartKind::AfterKey ? &start.key : nullptr;
    auto stmt = TRY(prepare_read_step(conn, name_page_sql(walk, request.sort_dir, after != nullptr)));
    TRY(bind_walk(stmt, request.source_id, after, bounded(request.limit),
                  static_cast<std::int64_t>(request.offset - strides * STRIDE)));
    return stmt.collect([](const Statement& row) { return files::indexed_file_from_row(row); });
}

// The rows after `after` (all without it): fewer than a stride once the
// kept keys reach the list's end.
DbResult<std::uint64_t> rows_after(Connection& conn, NameWalk walk, const ListKey& list, const SortKey* after) {
    auto stmt = TRY(prepare_read_step(conn, walk_sql("SELECT COUNT(*)\n", walk, list.sort_dir, after != nullptr, "")));
    TRY(bind_walk(stmt, list.source_id, after));
    if (!TRY(stmt.step())) return std::unexpected(DbError::no_rows());
    return TRY(stmt.get<std::uint64_t>(0));
}

} // namespace

std::string name_page_sql(NameWalk walk, models::SortDirection dir, bool after) {
    return walk_sql(PAGE_COLUMNS, walk, dir, after, after ? "LIMIT ?4 OFFSET ?5" : "LIMIT ?2 OFFSET ?3");
}

std::string name_key_sql(NameWalk walk, models::SortDirection dir, bool after) {
    return walk_sql("SELECT name, id\n", walk, dir, after, after ? "LIMIT 1 OFFSET ?4" : "LIMIT 1 OFFSET ?2");
}

namespace {

// A page of the list by name descending is the rows of the ascending list at
// the mirrored positions, reversed (the two orders are exact reverses, ties
// by row id included): read so when the ascending list has been counted, so
// that its kept positions serve both directions.
DbResult<std::optional<std::vector<IndexedFile>>>
read_mirrored_page(Connection& conn, NameWalk walk, const FilePageRequest& request, store::ChangeMark mark) {
    ListKey ascending{mark.catalogue, mark.writes, request.source_id, models::SortDirection::Asc, request.show_hidden};
    auto rows = remembered().find(ascending, 0).rows;
    if (!rows) return std::nullopt;
    if (request.offset >= *rows) return std::vector<IndexedFile>{};
    auto end = *rows - request.offset; // one past the last ascending position of the page
    auto limit = std::min<std::uint64_t>(request.limit, end);
    auto mirrored = request;
    mirrored.sort_dir = models::SortDirection::Asc;
    mirrored.offset = end - limit;
    mirrored.limit = limit;
    auto page = TRY(read_walked_page(conn, walk, mirrored, mark));
    std::ranges::reverse(page);
    return page;
}

} // namespace

DbResult<std::vector<IndexedFile>> read_file_page_resuming(Connection& conn, const FilePageRequest& request,
                                                           store::ChangeMark mark) {
    if (request.sort_by != models::SortColumn::Name || request.limit == 0) return read_file_page(conn, request);
    auto walk = TRY(walk_of(conn, request.show_hidden));
    if (!walk) return read_file_page(conn, request);
    if (request.sort_dir == models::SortDirection::Desc)
        if (auto page = TRY(read_mirrored_page(conn, *walk, request, mark))) return std::move(*page);
    return read_walked_page(conn, *walk, request, mark);
}

DbResult<std::uint64_t> read_file_count_keeping_positions(Connection& conn, models::SourceId source_id,
                                                          bool show_hidden, store::ChangeMark mark) {
    auto walk = TRY(walk_of(conn, show_hidden));
    if (!walk) return read_file_count(conn, source_id, show_hidden);
    ListKey list{mark.catalogue, mark.writes, source_id, models::SortDirection::Asc, show_hidden};
    auto kept = TRY(reach(conn, *walk, list, std::numeric_limits<std::size_t>::max()));
    auto rest = TRY(rows_after(conn, *walk, list, kept.last ? &*kept.last : nullptr));
    auto rows = static_cast<std::uint64_t>(kept.count) * STRIDE + rest;
    remembered().count(list, rows);
    return rows;
}

void forget_file_page_ends() { remembered().clear(); }

} // namespace quillmoor::persistence::listings
