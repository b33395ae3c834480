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
};

// What a read needs of a list's kept positions: the key asked for, or the
// last one kept when that is not known yet (none when nothing is kept), how
// many keys there are, and whether the list ended after them.
struct KnownStart {
    std::vector<SortKey> keys;
    std::size_t count = 0;
    bool ended = false;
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
            m_lists.push_front(KeptPositions{list, {}, false});
            it = m_lists.begin();
        }
        if (it->keys.size() != from) return;
        it->keys.insert(it->keys.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
        it->ended = ended;
        if (it != m_lists.begin()) std::rotate(m_lists.begin(), it, std::next(it));
        if (m_lists.size() > REMEMBERED_LISTS) m_lists.pop_back();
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

// Where the page `strides` whole strides down the list starts: after the
// key kept for the row before it, found now (and kept) as far as the kept
// ones do not reach. Past the list's end there is no start.
enum class StartKind { Top, AfterKey, PastEnd };
struct PageStart {
    StartKind kind = StartKind::Top;
    SortKey key;
};

DbResult<PageStart> page_start(Connection& conn, NameWalk walk, const ListKey& list, std::size_t strides) {
    if (strides == 0) return PageStart{};
    auto known = remembered().find(list, strides - 1);
    if (known.count >= strides) return PageStart{StartKind::AfterKey, std::move(known.keys.front())};
    if (known.ended) return PageStart{StartKind::PastEnd, {}};
    std::optional<SortKey> last;
    if (known.count > 0) last = std::move(known.keys.front());
    std::vector<SortKey> found;
    bool ended = false;
    while (known.count + found.size() < strides) {
        auto next = TRY(key_a_stride_on(conn, walk, list, last ? &*last : nullptr));
        if (!next) {
            ended = true;
            break;
        }
        found.push_back(*next);
        last = std::move(next);
    }
    remembered().extend(list, known.count, std::move(found), ended);
    if (ended) return PageStart{StartKind::PastEnd, {}};
    return PageStart{StartKind::AfterKey, std::move(*last)};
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

} // namespace

std::string name_page_sql(NameWalk walk, models::SortDirection dir, bool after) {
    return walk_sql(PAGE_COLUMNS, walk, dir, after, after ? "LIMIT ?4 OFFSET ?5" : "LIMIT ?2 OFFSET ?3");
}

std::string name_key_sql(NameWalk walk, models::SortDirection dir, bool after) {
    return walk_sql("SELECT name, id\n", walk, dir, after, after ? "LIMIT 1 OFFSET ?4" : "LIMIT 1 OFFSET ?2");
}

DbResult<std::vector<IndexedFile>> read_file_page_resuming(Connection& conn, const FilePageRequest& request,
                                                           store::ChangeMark mark) {
    if (request.sort_by == models::SortColumn::Name && request.limit > 0)
        if (auto walk = TRY(walk_of(conn, request.show_hidden))) return read_walked_page(conn, *walk, request, mark);
    return read_file_page(conn, request);
}

void forget_file_page_ends() { remembered().clear(); }

} // namespace quillmoor::persistence::listings
