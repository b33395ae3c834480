#include "cloud/sync/change_batch.hpp"

#include <chrono>
#include <optional>

#include "cloud/sync/sync_support.hpp"
#include "persistence/db/database.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/files/remote_changes.hpp"
#include "persistence/sources/sync_claim.hpp"
#include "support/error.hpp"
#include "support/log.hpp"
#include "support/utf8.hpp"

namespace quillmoor::cloud::sync {

namespace {

using models::change_item::ChangeItem;
using persistence::Connection;
using persistence::DbError;
using persistence::DbResult;
using persistence::store::CloudWriteStatements;

// Longest path or name a remote side may give a row.
constexpr std::size_t LONGEST_REMOTE_TEXT = 64 * 1024;
// Refused entries named in the log per batch; the rest are only counted.
constexpr std::size_t REFUSALS_LOGGED = 50;

// Why an entry a remote side lists cannot become a row.
enum class Refusal { None, Unusable, BadPath, BadName };

std::string_view refusal_text(Refusal refusal) {
    switch (refusal) {
    case Refusal::Unusable: return "empty, too long, or holding a control or bidirectional formatting character";
    case Refusal::BadPath: return "a path with an empty, '.' or '..' segment";
    case Refusal::BadName: return "a name that is '.', '..', holds '/' or is not the path's last component";
    case Refusal::None: break;
    }
    return "";
}

// An absolute path of plain segments: "/" alone, or "/a/b" with no empty,
// "." or ".." segment, so that it names one place below the source root and
// nowhere else once joined to a local folder or sent back to the provider.
bool is_plain_path(std::string_view path) {
    if (path == "/") return true;
    if (!path.starts_with('/')) return false;
    for (std::size_t at = 1; at <= path.size();) {
        auto end = std::min(path.find('/', at), path.size());
        auto segment = path.substr(at, end - at);
        if (segment.empty() || segment == "." || segment == "..") return false;
        at = end + 1;
    }
    return true;
}

std::string_view last_component(std::string_view path) { return path.substr(path.rfind('/') + 1); }

// What a remote side names becomes a row only with a path, a name, and no
// control or bidirectional formatting character: a NUL cuts a path short,
// the others would reach local file names on a copy, where a right-to-left
// override disguises what a name says. A file's name is its path's last
// component; a folder row takes its name from its path.
Refusal refusal_of(const ChangeItem& item) {
    if (item.path.empty() || item.path.size() > LONGEST_REMOTE_TEXT) return Refusal::Unusable;
    if (support::utf8::is_refused_remote_name(item.path)) return Refusal::Unusable;
    if (item.name.empty() || item.name.size() > LONGEST_REMOTE_TEXT || support::utf8::is_refused_remote_name(item.name))
        return Refusal::Unusable;
    if (!is_plain_path(item.path)) return Refusal::BadPath;
    if (item.name == "." || item.name == ".." || item.name.find('/') != std::string::npos) return Refusal::BadName;
    if (item.is_folder) return Refusal::None;
    if (item.path == "/" || item.name != last_component(item.path)) return Refusal::BadName;
    return Refusal::None;
}

struct BatchState {
    std::int64_t source_id;
    std::int64_t now;
    const IgnoreGlobSet* ignore;
    SyncCounters& counters;
    SeenEntries seen;
    const CancellationToken* cancel;
    std::size_t refused = 0;
};

void note_refusal(BatchState& batch, const ChangeItem& item, Refusal refusal) {
    if (batch.refused++ < REFUSALS_LOGGED)
        support::log::get("quillmoor_lib::cloud::sync")
            ->warn("sync: skipped remote entry {:?} named {:?}: {}", item.path, item.name, refusal_text(refusal));
}

std::int64_t unix_now() {
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return seconds < 0 ? 0 : seconds;
}

// The last component of the path when it has a usable one, else the item's own name.
std::string folder_row_name(const ChangeItem& item) {
    auto slash = item.path.rfind('/');
    std::string_view last =
        slash == std::string::npos ? std::string_view(item.path) : std::string_view(item.path).substr(slash + 1);
    if (last.empty() || !support::utf8::is_valid_utf8(last)) return item.name;
    return std::string(last);
}

// Removes the rows at and below `path`, files counted as deleted; true
// when any file or folder row went.
DbResult<bool> delete_tree(Connection& conn, CloudWriteStatements& writes, BatchState& batch, std::string_view path) {
    auto files = TRY(writes.delete_files_under_path(batch.source_id, path));
    batch.counters.deleted += static_cast<std::uint64_t>(files);
    // A failure to drop the folder rows is not worth the batch; the next
    // reconciliation removes them. But a failure that ended the transaction
    // is: everything after it would commit one statement at a time.
    auto folders = writes.delete_folders_under_path(batch.source_id, path);
    if (!folders && !conn.in_transaction()) return std::unexpected(folders.error());
    return files > 0 || (folders && *folders > 0);
}

// A deletion by remote id removes that file alone; one that names no known
// file (a deleted folder, any Dropbox deletion) removes the whole subtree.
DbResult<void> apply_deletion(Connection& conn, CloudWriteStatements& writes, BatchState& batch,
                              const ChangeItem& item) {
    // Gone now, whatever an earlier entry of the same run said.
    if (batch.seen.remote_ids) batch.seen.remote_ids->erase(item.remote_id);
    if (batch.seen.folder_paths) batch.seen.folder_paths->erase(item.path);
    if (TRY(writes.delete_file_by_remote_id(batch.source_id, item.remote_id))) {
        batch.counters.deleted += 1;
        return {};
    }
    // A deletion of the root would empty the source on one entry's word, and
    // a path with dot segments names no stored row, or a tree it should not.
    if (item.path.empty() || item.path == "/") return {};
    if (!is_plain_path(item.path)) {
        note_refusal(batch, item, Refusal::BadPath);
        return {};
    }
    if (TRY(delete_tree(conn, writes, batch, item.path)) || !item.case_blind) return {};
    // Dropbox paths are case-blind and a deletion may carry only path_lower:
    // the stored path it names in another case goes instead.
    auto stored = TRY(writes.stored_path_ignoring_case(batch.source_id, item.path));
    if (!stored || *stored == item.path) return {};
    if (batch.seen.folder_paths) batch.seen.folder_paths->erase(*stored);
    TRY(delete_tree(conn, writes, batch, *stored));
    return {};
}

// A file that became a folder (the same id with the folder kind, or a
// folder listed where a file was): one path holds one row, so the file's
// row goes, and its tags and label with it, as for a deleted file.
DbResult<void> give_way_to_folder(CloudWriteStatements& writes, BatchState& batch, const ChangeItem& item) {
    bool by_id = !item.remote_id.empty() && TRY(writes.delete_file_by_remote_id(batch.source_id, item.remote_id));
    bool by_path = TRY(writes.delete_file_at_path(batch.source_id, item.path));
    batch.counters.deleted += (by_id ? 1 : 0) + (by_path ? 1 : 0);
    if (by_id && batch.seen.remote_ids) batch.seen.remote_ids->erase(item.remote_id);
    return {};
}

DbResult<void> apply_item(Connection& conn, CloudWriteStatements& writes, BatchState& batch, const ChangeItem& item) {
    if (auto refusal = item.deleted ? Refusal::None : refusal_of(item); refusal != Refusal::None) {
        note_refusal(batch, item, refusal);
        return {};
    }
    if (item.deleted) return apply_deletion(conn, writes, batch, item);
    if (batch.ignore && is_ignored_cloud_path(item.path, item.name, *batch.ignore)) return {};
    if (item.is_folder) {
        TRY(give_way_to_folder(writes, batch, item));
        TRY(writes.insert_folder(batch.source_id, item.path, folder_row_name(item), batch.now));
        if (batch.seen.folder_paths) batch.seen.folder_paths->insert(item.path);
        return {};
    }
    // A file listed again with the values its row holds is no update.
    auto outcome = TRY(writes.upsert_cloud_file(batch.source_id, item));
    if (outcome == persistence::store::UpsertOutcome::Inserted) batch.counters.added += 1;
    if (outcome == persistence::store::UpsertOutcome::Updated) batch.counters.updated += 1;
    if (outcome == persistence::store::UpsertOutcome::Unchanged) batch.counters.unchanged += 1;
    if (batch.seen.remote_ids) batch.seen.remote_ids->insert(item.remote_id);
    return {};
}

enum class Written { All, SourceGone, Cancelled };

// Nothing is left written when the source is gone or being removed (a late
// batch must not put rows back behind the removal) or when the run is
// cancelled between two items: the transaction rolls back whole, as a
// killed one does.
DbResult<Written> write_batch(Connection& conn, BatchState& batch, std::span<const ChangeItem> changes) {
    auto tx = TRY(persistence::Transaction::begin(conn));
    if (!TRY(persistence::sources::source_accepts_writes(conn, batch.source_id))) return Written::SourceGone;
    {
        // The count is written once, with the rows it describes.
        auto writes = TRY(CloudWriteStatements::create(conn, persistence::store::CountUpdates::PerBatch));
        for (const auto& item : changes) {
            if (batch.cancel && batch.cancel->is_cancelled()) return Written::Cancelled;
            TRY(apply_item(conn, writes, batch, item));
        }
        TRY(writes.flush_counts());
    } // statements finalised before COMMIT
    TRY(tx.commit());
    return Written::All;
}

// One transaction's worth of a page, written once other writers waiting
// for the catalogue have had their turn.
types::Result<void> write_part(const persistence::store::Database& db, events::EventEmitter& emitter, BatchState& batch,
                               std::span<const ChangeItem> part) {
    // The writer's mutex is not fair: a synchronisation that writes batch
    // after batch would keep a waiting command out for many of them.
    if (db.writer_wanted()) persistence::give_way_to_other_writers();
    auto written = db.with_connection_mut([&](Connection& conn) { return write_batch(conn, batch, part); });
    if (written && *written != Written::All)
        return std::unexpected(types::CloudError::of(types::CloudErrorKind::Cancelled));
    if (written) {
        // Under a bulk-write scope the log is copied back here, outside the
        // writer, not inside some later commit that a small write waits on.
        // A failed checkpoint loses nothing; the next one catches up.
        (void)db.checkpoint_bulk_log();
        return {};
    }
    auto error = types::CloudError::database(written.error().display());
    emit_sync_error(emitter, batch.source_id, error);
    return std::unexpected(std::move(error));
}

} // namespace

types::Result<void> apply_change_batch(const persistence::store::Database& db, events::EventEmitter& emitter,
                                       std::int64_t source_id, std::span<const ChangeItem> changes,
                                       const IgnoreGlobSet* ignore, SyncCounters& counters, SeenEntries seen,
                                       const CancellationToken* cancel) {
    BatchState batch{source_id, unix_now(), ignore, counters, seen, cancel};
    types::Result<void> outcome;
    for (std::size_t at = 0; outcome && at < changes.size(); at += ITEMS_PER_TRANSACTION)
        outcome =
            write_part(db, emitter, batch, changes.subspan(at, std::min(ITEMS_PER_TRANSACTION, changes.size() - at)));
    if (batch.refused > 0)
        support::log::get("quillmoor_lib::cloud::sync")
            ->warn("sync: skipped {} remote item(s) without a usable path or name", batch.refused);
    return outcome;
}

} // namespace quillmoor::cloud::sync
