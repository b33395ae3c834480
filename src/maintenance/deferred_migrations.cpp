#include "maintenance/deferred_migrations.hpp"

#include <nlohmann/json.hpp>

#include <array>

#include "maintenance/background_job.hpp"
#include "maintenance/phase_runner.hpp"
#include "persistence/db/database.hpp"
#include "persistence/schema/deferred_steps.hpp"
#include "persistence/schema/index_names.hpp"
#include "persistence/schema/name_trigrams.hpp"
#include "persistence/schema/schema.hpp"
#include "support/events.hpp"
#include "support/log.hpp"

namespace quillmoor::persistence::deferred {

namespace {

using store::Database;

constexpr const char* LOG_TARGET = "quillmoor_lib::persistence::deferred";

struct Phase {
    const char* name;
    const char* log_tag;
    DbResult<bool> (*is_done)(const Database&);
    std::int64_t (*estimate)(const Database&);
    DbResult<void> (*work)(const Database&);
};

// Estimates only size the progress bar, so an unreadable one is 0.
std::int64_t estimate_or_zero(DbResult<std::int64_t> estimate) { return estimate.value_or(0); }

DbResult<void> backfill_files_then_index(const Database& db) {
    TRY(backfill_files_parent_path(db));
    return create_index(db, index_names::FILES_SOURCE_PARENT_NAME_DEFINITION,
                        index_names::CREATE_FILES_SOURCE_PARENT_NAME);
}

DbResult<void> backfill_folders_then_index(const Database& db) {
    TRY(backfill_folders_parent_path(db));
    return create_index(db, index_names::FOLDERS_SOURCE_PARENT_NAME_DEFINITION,
                        index_names::CREATE_FOLDERS_SOURCE_PARENT_NAME);
}

DbResult<bool> name_indexes_present(const Database& db) {
    if (!TRY(index_present(db, has_files_source_top_name_index))) return false;
    return index_present(db, has_files_source_shown_name_index);
}

// The two name orders of a source's files, with hidden files and without;
// one already built (a catalogue from before the second) stays as it is.
DbResult<void> create_name_indexes(const Database& db) {
    if (!TRY(index_present(db, has_files_source_top_name_index)))
        TRY(create_index(db, index_names::FILES_SOURCE_TOP_NAME_DEFINITION, index_names::CREATE_FILES_SOURCE_TOP_NAME));
    if (TRY(index_present(db, has_files_source_shown_name_index))) return {};
    return create_index(db, index_names::FILES_SOURCE_SHOWN_NAME_DEFINITION,
                        index_names::CREATE_FILES_SOURCE_SHOWN_NAME);
}

const Phase FILES_TOP_NAME{
    "Optimizing file index", "idx_files_source_top_name",
    name_indexes_present,    [](const Database& db) { return estimate_or_zero(stored_file_total(db)); },
    create_name_indexes,
};

const Phase FILES_PARENT_NAME{
    "Building folder index",
    "files.parent_path backfill",
    [](const Database& db) { return index_present(db, has_files_source_parent_name_index); },
    [](const Database& db) { return estimate_or_zero(stored_file_total(db)); },
    backfill_files_then_index,
};

const Phase FOLDERS_PARENT_NAME{
    "Building subfolder index",
    "folders.parent_path backfill",
    [](const Database& db) { return index_present(db, has_folders_source_parent_name_index); },
    [](const Database& db) { return estimate_or_zero(folder_row_count(db)); },
    backfill_folders_then_index,
};

const Phase RECOUNT{
    "Recounting files", "sources.file_count recompute",
    recount_recorded,   [](const Database& db) { return estimate_or_zero(stored_file_total(db)); },
    recount_files,
};

const Phase FILES_GENERATION{
    "Optimizing refresh index",
    "idx_files_source_generation",
    [](const Database& db) { return index_present(db, has_files_source_generation_index); },
    [](const Database& db) { return estimate_or_zero(stored_file_total(db)); },
    [](const Database& db) {
        return create_index(db, index_names::FILES_SOURCE_GENERATION_DEFINITION,
                            index_names::CREATE_FILES_SOURCE_GENERATION);
    },
};

// The name search index and its first catch-up, after the phases and like
// them run again at the next start when they fail; logged, not reported.
void build_name_index(const Database& db) {
    if (auto built = name_trigrams::build_name_trigram_index(db); !built)
        support::log::get(LOG_TARGET)->error("Name search index failed: {}", built.error().display());
}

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
    if (*done) return;
    reclaim::PhaseReport report(phase.name, phase.estimate(db), nullptr,
                                [&phase](const std::string& error) { log_failure(phase, error); });
    (void)reclaim::run_phase(emitter, report, [&] { return phase.work(db); });
}

} // namespace

void run_deferred_migrations(const Database& db, events::EventEmitter& emitter) {
    static const std::array<const Phase*, 5> PHASES{&FILES_TOP_NAME, &FILES_PARENT_NAME, &FOLDERS_PARENT_NAME, &RECOUNT,
                                                    &FILES_GENERATION};
    jobs::run_guarded(LOG_TARGET, [&] {
        for (const Phase* phase : PHASES) run_deferred_phase(db, emitter, *phase);
        build_name_index(db);
    });
}

// Without a phase of its own: it reports no progress, and a failure leaves
// the rows to the plain name scan until the next run or start.
void catch_up_name_index(const Database& db) {
    if (auto done = name_trigrams::catch_up(db); !done)
        support::log::get(LOG_TARGET)->error("Name search index catch-up failed: {}", done.error().display());
}

void run_files_parent_path_backfill_migration(const Database& db, events::EventEmitter& emitter) {
    jobs::run_guarded(LOG_TARGET, [&] { run_deferred_phase(db, emitter, FILES_PARENT_NAME); });
}

void start_name_index_catch_up(support::Runtime& runtime, Database db) {
    auto failed = [](const std::string& error) {
        support::log::get(LOG_TARGET)->error("Name search index catch-up could not start: {}", error);
    };
    jobs::start_background_job(
        runtime, [db = std::move(db)] { jobs::run_guarded(LOG_TARGET, [&] { catch_up_name_index(db); }); }, failed);
}

void start_deferred_migrations(support::Runtime& runtime, Database db, std::shared_ptr<events::EventEmitter> emitter) {
    // The phases wait for the next start, as after any failed start.
    auto failed = [](const std::string& error) {
        support::log::get(LOG_TARGET)->error("Deferred migrations could not start: {}", error);
    };
    jobs::start_background_job(
        runtime, [db = std::move(db), emitter = std::move(emitter)] { run_deferred_migrations(db, *emitter); }, failed);
}

} // namespace quillmoor::persistence::deferred
