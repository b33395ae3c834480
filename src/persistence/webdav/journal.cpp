/*
 * Keeps the folder ETags and walk state of WebDAV sources, and reads back what the catalogue holds
 * in a folder. ETags go through two tables: a walk stages them as pending, in one or more batches,
 * and a commit copies them over the committed ones and empties the pending table. Until that
 * commit, readers of the committed journal see none of the staged values. Reads go through
 * with_connection and writes through with_connection_mut, with a transaction around those that
 * take several statements.
 */
#include "persistence/webdav/journal.hpp"

#include <algorithm>
#include <limits>

#include "persistence/db/database.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/files/paths.hpp"
#include "support/error.hpp"

namespace quillmoor::persistence::webdav {

namespace {

constexpr const char* LOAD_STATE =
    "SELECT capabilities, identity_fingerprint, syncs_since_full_walk FROM webdav_source_state WHERE source_id = ?1";
constexpr const char* LOAD_COMMITTED = "SELECT path, etag FROM webdav_folder_etags WHERE source_id = ?1";
constexpr const char* CLEAR_PENDING = "DELETE FROM webdav_folder_etags_pending WHERE source_id = ?1";
constexpr const char* STAGE_PENDING =
    "INSERT INTO webdav_folder_etags_pending (source_id, path, etag) VALUES (?1, ?2, ?3) "
    "ON CONFLICT(source_id, path) DO UPDATE SET etag = excluded.etag";
// Promotion merges rather than replaces: with a=1, b=2 committed and b=3 pending, the result is
// a=1, b=3. The WHERE is also needed by SQLite's parser, which without it could read ON CONFLICT
// as the start of a join condition.
constexpr const char* PROMOTE_PENDING =
    "INSERT INTO webdav_folder_etags (source_id, path, etag) SELECT source_id, path, etag FROM "
    "webdav_folder_etags_pending WHERE source_id = ?1 ON CONFLICT(source_id, path) DO UPDATE SET etag = excluded.etag";
// Paths are compared as text, so both tables must spell a folder the same way. The root's empty
// path is exempt from the comparison.
constexpr const char* DROP_VANISHED =
    "DELETE FROM webdav_folder_etags WHERE source_id = ?1 AND path <> '' AND path NOT IN (SELECT path FROM folders "
    "WHERE source_id = ?1)";
constexpr const char* CLEAR_COMMITTED = "DELETE FROM webdav_folder_etags WHERE source_id = ?1";
constexpr const char* DELETE_STATE = "DELETE FROM webdav_source_state WHERE source_id = ?1";
// This and the next statement only update: for a source without a state row they change nothing
// and answer 0 rows.
constexpr const char* SET_COUNTER = "UPDATE webdav_source_state SET syncs_since_full_walk = ?2 WHERE source_id = ?1";
constexpr const char* SET_CAPABILITIES = "UPDATE webdav_source_state SET capabilities = ?2 WHERE source_id = ?1";
// The range over the unique (source_id, path) index finds the folder's
// subtree whether or not the later-built parent_path indexes exist yet.
constexpr const char* CHILD_FILES =
    "SELECT name, size, modified_at FROM files WHERE source_id = ?1 AND path >= ?2 AND path < ?3 AND "
    "parent_path = ?4 AND archive_id IS NULL";
constexpr const char* CHILD_FOLDERS =
    "SELECT name FROM folders WHERE source_id = ?1 AND path >= ?2 AND path < ?3 AND parent_path = ?4";

} // namespace

DbResult<std::optional<SourceState>> load_source_state(const store::Database& db, std::int64_t source_id) {
    return db.with_connection([&](Connection& conn) -> DbResult<std::optional<SourceState>> {
        auto stmt = TRY(conn.prepare(LOAD_STATE));
        TRY(stmt.bind_all(source_id));
        // A source without a row is an ordinary outcome, answered as an empty optional and
        // distinct from a database error.
        if (!TRY(stmt.step())) return std::nullopt;
        SourceState state;
        state.capabilities = TRY(stmt.get<std::string>(0));
        state.identity_fingerprint = TRY(stmt.get<std::string>(1));
        std::int64_t counter = TRY(stmt.get<std::int64_t>(2));
        // Clamping keeps the cast from wrapping: a stored -3 becomes 0 instead of 4294967293, and
        // 5000000000 becomes 4294967295.
        state.syncs_since_full_walk =
            static_cast<std::uint32_t>(std::clamp<std::int64_t>(counter, 0, std::numeric_limits<std::uint32_t>::max()));
        return state;
    });
}

DbResult<std::map<std::string, std::string>> load_committed_journal(const store::Database& db, std::int64_t source_id) {
    return db.with_connection([&](Connection& conn) -> DbResult<std::map<std::string, std::string>> {
        auto stmt = TRY(conn.prepare(LOAD_COMMITTED));
        TRY(stmt.bind_all(source_id));
        std::map<std::string, std::string> journal;
        while (TRY(stmt.step())) {
            // These two reads go without TRY so that one bad row does not fail the whole load. An
            // error from step() still does.
            auto path = stmt.get<std::string>(0);
            auto etag = stmt.get<std::string>(1);
            if (path && etag) journal[*std::move(path)] = *std::move(etag);
        }
        return journal;
    });
}

// Removes only staged rows; the committed journal stays as it was.
DbResult<std::int64_t> clear_pending_journal(const store::Database& db, std::int64_t source_id) {
    return db.with_connection_mut([&](Connection& conn) { return conn.execute(CLEAR_PENDING, source_id); });
}

DbResult<void> stage_pending_etags(const store::Database& db, std::int64_t source_id,
                                   const std::vector<std::pair<std::string, std::string>>& etags) {
    return db.with_connection_mut([&](Connection& conn) {
        return in_transaction(conn, [&](Connection& c) -> DbResult<void> {
            // One prepared statement serves all rows. Rows staged by earlier calls are not
            // cleared, so batches of one walk add up.
            auto stmt = TRY(c.prepare(STAGE_PENDING));
            for (const auto& [path, etag] : etags) {
                // SQLite refuses new bindings on a statement that has been stepped and not reset,
                // so the reset must come before the bind.
                stmt.reset();
                TRY(stmt.bind_all(source_id, path, etag));
                TRY(stmt.step());
            }
            return {};
        });
    });
}

DbResult<std::int64_t> commit_journal(const store::Database& db, std::int64_t source_id) {
    return db.with_connection_mut([&](Connection& conn) {
        return in_transaction(conn, [&](Connection& c) -> DbResult<std::int64_t> {
            // Promotion has to run before the pending rows are cleared, or there would be nothing
            // left to copy.
            std::int64_t promoted = TRY(c.execute(PROMOTE_PENDING, source_id));
            TRY(c.execute(CLEAR_PENDING, source_id));
            // Running last, this also removes rows promoted just now whose folder is not in the
            // catalogue, so the folders table must be up to date before a commit. The answer still
            // counts them: 3 promoted and 1 dropped answers 3.
            TRY(c.execute(DROP_VANISHED, source_id));
            return promoted;
        });
    });
}

// Afterwards load_source_state answers an empty optional, and counter or capability updates have
// no effect until store_capabilities inserts a row again.
DbResult<void> reset_source_state(const store::Database& db, std::int64_t source_id) {
    return db.with_connection_mut([&](Connection& conn) {
        return in_transaction(conn, [&](Connection& c) -> DbResult<void> {
            TRY(c.execute(CLEAR_COMMITTED, source_id));
            TRY(c.execute(CLEAR_PENDING, source_id));
            TRY(c.execute(DELETE_STATE, source_id));
            return {};
        });
    });
}

DbResult<std::int64_t> set_full_walk_counter(const store::Database& db, std::int64_t source_id, std::uint32_t value) {
    // Every 32-bit unsigned value fits in the signed 64-bit integer, so the stored counter cannot
    // turn negative here.
    return db.with_connection_mut(
        [&](Connection& conn) { return conn.execute(SET_COUNTER, source_id, std::int64_t{value}); });
}

DbResult<std::int64_t> update_capabilities(const store::Database& db, std::int64_t source_id,
                                           const std::string& capabilities) {
    return db.with_connection_mut(
        [&](Connection& conn) { return conn.execute(SET_CAPABILITIES, source_id, capabilities); });
}

DbResult<std::map<std::string, IndexedChild>> load_indexed_children(const store::Database& db, std::int64_t source_id,
                                                                    const std::string& parent) {
    // Catalogue rows name the root's children's parent "/".
    const std::string parent_path = parent.empty() ? std::string("/") : parent;
    // [parent + "/", parent + "0"): '0' is the byte after '/'.
    const std::string below_from = parent + "/", below_until = parent + "0";
    // For "/docs" the range runs from "/docs/" up to "/docs0": it takes in "/docs/a.txt" and
    // "/docs/x/y" but not "/docs-old/a". The parent_path condition then leaves out "/docs/x/y",
    // which is not a direct child. For the root the range is "/" up to "0", that is, every path
    // that starts with a slash.
    return db.with_connection([&](Connection& conn) -> DbResult<std::map<std::string, IndexedChild>> {
        std::map<std::string, IndexedChild> children;
        // Rows with an archive_id are left out by the query, so they do not appear as children.
        auto files = TRY(conn.prepare(CHILD_FILES));
        TRY(files.bind_all(source_id, below_from, below_until, parent_path));
        while (TRY(files.step())) {
            auto name = files.get<std::string>(0);
            if (!name) continue;
            IndexedChild child;
            // The first value_or covers a failed read and the second a NULL, so a size or time of
            // 0 can also mean that none was available.
            child.size = files.get<std::optional<std::int64_t>>(1).value_or(std::nullopt).value_or(0);
            child.modified_at = files.get<std::optional<std::int64_t>>(2).value_or(std::nullopt).value_or(0);
            children[*std::move(name)] = child;
        }
        // Both kinds share one map keyed by name. Folders are read second, so a folder replaces a
        // file entry of the same name.
        auto folders = TRY(conn.prepare(CHILD_FOLDERS));
        TRY(folders.bind_all(source_id, below_from, below_until, parent_path));
        while (TRY(folders.step())) {
            auto name = folders.get<std::string>(0);
            // Folder entries carry 0 for size and time because the folders query selects only the
            // name.
            if (name) children[*std::move(name)] = IndexedChild{true, 0, 0};
        }
        return children;
    });
}

} // namespace quillmoor::persistence::webdav
