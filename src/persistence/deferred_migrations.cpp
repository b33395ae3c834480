/*
 * Runs the slow schema work, index builds, parent path backfills and a recount of files, as a
 * fixed list of phases on a detached job. Each phase carries a test for being done, a size
 * estimate and the work itself, and run_deferred_phase takes them in that order. What is already
 * done is read from the database, so a later start skips finished phases and tries unfinished ones
 * again. A phase that reports an error is logged and the loop goes on to the next.
 */
#include "persistence/deferred_migrations.hpp"

#include <array>

#include "events.hpp"
#include "persistence/deferred_backfill.hpp"
#include "persistence/index_names.hpp"
#include "persistence/job_thread.hpp"
#include "persistence/phase_runner.hpp"
#include "persistence/schema.hpp"
#include "persistence/store.hpp"
#include "persistence/transaction.hpp"
#include "support/log.hpp"

namespace quillmoor::persistence::deferred {

namespace {

using store::Database;

constexpr const char* LOG_TARGET = "quillmoor_lib::persistence::deferred";
// SUM over no rows is NULL; COALESCE turns that into 0 so it reads as an integer.
constexpr const char* SUM_OF_FILE_COUNTS = "SELECT COALESCE(SUM(file_count), 0) FROM sources";

// One unit of deferred work. The members are plain function pointers, so the lambdas that fill
// them cannot capture anything and get what they need from the Database argument.
struct Phase {
    const char* name;
    const char* log_tag;
    // An error here means the state could not be read, which is kept apart from false, "not done
    // yet".
    DbResult<bool> (*is_done)(const Database&);
    std::int64_t (*estimate)(const Database&);
    DbResult<void> (*work)(const Database&);
};

// Turns a plain presence check on a connection into the DbResult form that is_done needs.
DbResult<bool> index_present(const Database& db, bool (*present)(Connection&)) {
    return db.with_connection([&](Connection& c) -> DbResult<bool> { return present(c); });
}

DbResult<std::int64_t> read_number(const Database& db, const char* sql) {
    return db.with_connection([&](Connection& c) { return c.query_value<std::int64_t>(sql); });
}

// Estimates only size the progress bar, so an unreadable one is 0.
std::int64_t estimate_or_zero(const Database& db, const char* sql) { return read_number(db, sql).value_or(0); }

// An index of that name that is not ours (an older definition) goes first.
DbResult<void> create_index(const Database& db, const index_names::IndexDefinition& index, const char* create_sql) {
    return db.with_connection_mut([&](Connection& c) -> DbResult<void> {
        // SQLite does not replace an index that already has the name, so the old one must go
        // before create_sql runs. IF EXISTS keeps the usual case, with nothing to drop, from being
        // an error.
        TRY(c.execute_batch(fmt::format("DROP INDEX IF EXISTS {}", index.name)));
        return c.execute_batch(create_sql);
    });
}

// An unreadable maximum id fails the phase: taking it as 0 would run no
// window and build the index while rows still lack a parent path, and they
// would be missing from indexed listings for good.
DbResult<void> backfill_then_index(const Database& db, const char* max_id_sql, const char* update_sql,
                                   std::int64_t window, const index_names::IndexDefinition& index,
                                   const char* create_sql) {
    auto max_id = TRY(read_number(db, max_id_sql));
    // The index comes last because its presence is what marks the phase as done. If the backfill
    // fails, TRY returns before the index is made, and the next run starts the backfill again.
    TRY(run_windowed_backfill(db, update_sql, max_id, window));
    return create_index(db, index, create_sql);
}

DbResult<bool> recount_recorded(const Database& db) {
    return db.with_connection([](Connection& c) -> DbResult<bool> {
        auto revision =
            TRY(c.query_optional<std::int64_t>("SELECT CAST(value AS INTEGER) FROM settings WHERE key = ?1",
                                               RECOUNT_REVISION_KEY));
        // No row means no recount was recorded. Text that is not a number casts to 0, so it also
        // counts as not done; a stored 1 gives false, 2 or more gives true. The 2 must stay in
        // step with the value recount_files writes.
        return revision && *revision >= 2;
    });
}

DbResult<void> recount_files(const Database& db) {
    return db.with_connection_mut([](Connection& conn) {
        // The new counts and the mark that records them commit together. A failure in any of the
        // three statements rolls all of them back, so the mark cannot stand without the counts.
        return in_transaction(conn, [](Connection& c) -> DbResult<void> {
            // COUNT(*) gives 0 for a source without files, so its old count is overwritten too.
            TRY(c.execute("UPDATE sources SET file_count = (SELECT COUNT(*) FROM files WHERE files.source_id = sources.id)"));
            // Written as text and cast back to an integer by recount_recorded.
            TRY(c.execute("INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)", RECOUNT_REVISION_KEY, "2"));
            TRY(c.execute("DELETE FROM settings WHERE key = ?1", OLD_RECOUNT_MARKER_KEY));
            return {};
        });
    });
}

// The first string is the name sent in events, the second the tag used in the log. This phase only
// builds an index, so it has no rows to fill in first.
const Phase FILES_TOP_NAME{
    "Optimizing file index", "idx_files_source_top_name",
    [](const Database& db) { return index_present(db, has_files_source_top_name_index); },
    [](const Database& db) { return estimate_or_zero(db, SUM_OF_FILE_COUNTS); },
    [](const Database& db) {
        return create_index(db, index_names::FILES_SOURCE_TOP_NAME_DEFINITION, index_names::CREATE_FILES_SOURCE_TOP_NAME);
    },
};

// MAX(id) sets where the windows end, while the estimate uses the stored file counts; the two need
// not agree, since ids can have gaps.
const Phase FILES_PARENT_NAME{
    "Building folder index", "files.parent_path backfill",
    [](const Database& db) { return index_present(db, has_files_source_parent_name_index); },
    [](const Database& db) { return estimate_or_zero(db, SUM_OF_FILE_COUNTS); },
    [](const Database& db) {
        return backfill_then_index(db, "SELECT COALESCE(MAX(id), 0) FROM files", FILES_PARENT_PATH_BACKFILL,
                                   FILES_BACKFILL_WINDOW, index_names::FILES_SOURCE_PARENT_NAME_DEFINITION,
                                   index_names::CREATE_FILES_SOURCE_PARENT_NAME);
    },
};

// Works as the files phase does, but over folders, with its own window size and an estimate that
// counts the rows directly.
const Phase FOLDERS_PARENT_NAME{
    "Building subfolder index", "folders.parent_path backfill",
    [](const Database& db) { return index_present(db, has_folders_source_parent_name_index); },
    [](const Database& db) { return estimate_or_zero(db, "SELECT COUNT(*) FROM folders"); },
    [](const Database& db) {
        return backfill_then_index(db, "SELECT COALESCE(MAX(id), 0) FROM folders", FOLDERS_PARENT_PATH_BACKFILL,
                                   FOLDERS_BACKFILL_WINDOW, index_names::FOLDERS_SOURCE_PARENT_NAME_DEFINITION,
                                   index_names::CREATE_FOLDERS_SOURCE_PARENT_NAME);
    },
};

// No index shows that this work was done, so the test reads the settings row that recount_files
// writes. The estimate adds up the very counts about to be recomputed, so it may be off, which
// affects only the progress bar.
const Phase RECOUNT{
    "Recounting files", "sources.file_count recompute", recount_recorded,
    [](const Database& db) { return estimate_or_zero(db, SUM_OF_FILE_COUNTS); }, recount_files,
};

const Phase FILES_GENERATION{
    "Optimizing refresh index", "idx_files_source_generation",
    [](const Database& db) { return index_present(db, has_files_source_generation_index); },
    [](const Database& db) { return estimate_or_zero(db, SUM_OF_FILE_COUNTS); },
    [](const Database& db) {
        return create_index(db, index_names::FILES_SOURCE_GENERATION_DEFINITION,
                            index_names::CREATE_FILES_SOURCE_GENERATION);
    },
};

void log_failure(const Phase& phase, const std::string& error) {
    support::log::get(LOG_TARGET)->error("Deferred migration failed ({}): {}", phase.log_tag, error);
}

// A test that cannot be read reports the phase as failed without running
// it: "migration-error" with no "migration-start" before it.
void run_deferred_phase(const Database& db, events::EventEmitter& emitter, const Phase& phase) {
    auto done = phase.is_done(db);
    if (!done) {
        log_failure(phase, done.error().display());
        emit_ignoring_failure(emitter, MIGRATION_ERROR, to_payload(MigrationError{phase.name, done.error().display()}));
        return;
    }
    // A finished phase stops here, before its estimate is read or run_phase is called.
    if (*done) return;
    // The estimate is read only for a phase that is due. The result of run_phase is dropped on
    // purpose: failures reach the log through the callback, and the remaining phases still get
    // their turn.
    reclaim::PhaseSpec spec(phase.name, phase.estimate(db), nullptr,
                            [&phase](const std::string& error) { log_failure(phase, error); });
    (void)reclaim::run_phase(emitter, spec, [&] { return phase.work(db); });
}

} // namespace

void run_deferred_migrations(const Database& db, events::EventEmitter& emitter) {
    // Phases run one after another in this order. The pointers refer to constants with static
    // lifetime, so they stay valid on the job's thread.
    static const std::array<const Phase*, 5> PHASES{&FILES_TOP_NAME, &FILES_PARENT_NAME, &FOLDERS_PARENT_NAME, &RECOUNT,
                                                    &FILES_GENERATION};
    jobs::run_guarded(LOG_TARGET, [&] {
        for (const Phase* phase : PHASES) run_deferred_phase(db, emitter, *phase);
    });
}

// Runs the files backfill alone, behind the same test, so it does no work when the index is
// already there.
void run_files_parent_path_backfill_migration(const Database& db, events::EventEmitter& emitter) {
    jobs::run_guarded(LOG_TARGET, [&] { run_deferred_phase(db, emitter, FILES_PARENT_NAME); });
}

void start_deferred_migrations(Database db, std::shared_ptr<events::EventEmitter> emitter) {
    // The phases wait for the next start, as after any failed start.
    auto failed = [](const std::string& error) {
        support::log::get(LOG_TARGET)->error("Deferred migrations could not start: {}", error);
    };
    // The job takes over both the database handle and a share of the emitter, because it can still
    // be running after this function has returned.
    jobs::spawn_detached([db = std::move(db), emitter = std::move(emitter)] { run_deferred_migrations(db, *emitter); },
                         failed);
}

} // namespace quillmoor::persistence::deferred
