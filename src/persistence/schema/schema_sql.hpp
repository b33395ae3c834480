#pragma once

// The statements that create the catalogue's tables. The shapes that table
// rebuilds create (files, sources, tabs) are built by the functions in
// table_shapes.hpp so that the fresh and the rebuilt forms cannot drift apart.

#include <array>

namespace quillmoor::persistence::schema_sql {

inline constexpr const char* WRITER_PRAGMAS =
    "PRAGMA auto_vacuum = INCREMENTAL; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; "
    "PRAGMA journal_size_limit = 67108864; PRAGMA wal_autocheckpoint = 10000; PRAGMA cache_size = -65536; "
    "PRAGMA temp_store = MEMORY; PRAGMA mmap_size = 268435456; PRAGMA busy_timeout = 5000; "
    "PRAGMA foreign_keys = ON;";

inline constexpr const char* CORE_INDEXES = "CREATE INDEX IF NOT EXISTS idx_sources_type ON sources(type);";

// One index and the statement that makes it when it is missing.
struct NamedIndex {
    const char* name;
    const char* create_sql;
};

// The indexes of files every open makes when they are missing.
inline constexpr std::array<NamedIndex, 4> CORE_FILES_INDEXES{{
    {"idx_files_source_modified",
     "CREATE INDEX IF NOT EXISTS idx_files_source_modified ON files(source_id, modified_at DESC)"},
    {"idx_files_remote_id", "CREATE INDEX IF NOT EXISTS idx_files_remote_id ON files(remote_id)"},
    {"idx_files_archive_id", "CREATE INDEX IF NOT EXISTS idx_files_archive_id ON files(archive_id)"},
    {"idx_files_extension", "CREATE INDEX IF NOT EXISTS idx_files_extension ON files(extension)"},
}};

inline constexpr const char* SETTINGS_AND_FOLDERS = R"sql(
CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value TEXT
);
CREATE TABLE IF NOT EXISTS folders (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    source_id INTEGER NOT NULL,
    path TEXT NOT NULL,
    name TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    parent_path TEXT,
    FOREIGN KEY (source_id) REFERENCES sources(id) ON DELETE CASCADE,
    UNIQUE(source_id, path)
);
CREATE INDEX IF NOT EXISTS idx_folders_source_id ON folders(source_id);
)sql";

inline constexpr const char* RENAME_VIEWS_TO_SCOPES = R"sql(
ALTER TABLE views RENAME TO scopes;
DROP INDEX IF EXISTS idx_views_display_order;
CREATE INDEX IF NOT EXISTS idx_scopes_display_order ON scopes(display_order);
UPDATE settings SET value = 'scope' WHERE key = 'default_startup_type' AND value = 'view';
)sql";

inline constexpr const char* SCOPES = R"sql(
CREATE TABLE IF NOT EXISTS scopes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    filters TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    display_order INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_scopes_display_order ON scopes(display_order);
)sql";

inline constexpr const char* PANE_STATE = R"sql(
CREATE TABLE IF NOT EXISTS pane_state (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    split_enabled INTEGER NOT NULL DEFAULT 0,
    active_pane TEXT NOT NULL DEFAULT 'left' CHECK (active_pane IN ('left', 'right')),
    divider_position REAL NOT NULL DEFAULT 50.0 CHECK (divider_position >= 20.0 AND divider_position <= 80.0)
);
INSERT OR IGNORE INTO pane_state (id, split_enabled, active_pane, divider_position) VALUES (1, 0, 'left', 50.0);
)sql";

inline constexpr const char* TAGS = R"sql(
CREATE TABLE IF NOT EXISTS tags (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL UNIQUE COLLATE NOCASE,
    created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS file_tags (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    file_id INTEGER NOT NULL,
    tag_id INTEGER NOT NULL,
    created_at INTEGER NOT NULL,
    FOREIGN KEY (file_id) REFERENCES files(id) ON DELETE CASCADE,
    FOREIGN KEY (tag_id) REFERENCES tags(id) ON DELETE CASCADE,
    UNIQUE(file_id, tag_id)
);
CREATE INDEX IF NOT EXISTS idx_file_tags_file_id ON file_tags(file_id);
CREATE INDEX IF NOT EXISTS idx_file_tags_tag_id ON file_tags(tag_id);
)sql";

inline constexpr const char* BATCH_RENAME_UNDO = R"sql(
CREATE TABLE IF NOT EXISTS batch_rename_undo (
    id TEXT PRIMARY KEY,
    created_at TEXT NOT NULL,
    data TEXT NOT NULL
);
)sql";

// A batch rename still running (or cut short by a crash): its undo record
// already holds every planned rename; `settled` counts the planned renames
// whose disk and row are final, `failed` lists which of those failed (a JSON
// array of positions), and `reverses` names the record an undo batch reverses.
inline constexpr const char* BATCH_RENAME_PROGRESS = R"sql(
CREATE TABLE IF NOT EXISTS batch_rename_progress (
    undo_id TEXT PRIMARY KEY,
    settled INTEGER NOT NULL DEFAULT 0,
    failed TEXT NOT NULL DEFAULT '[]',
    reverses TEXT
);
)sql";

inline constexpr const char* COLOR_LABELS = R"sql(
CREATE TABLE IF NOT EXISTS color_labels (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    color_key TEXT NOT NULL,
    sort_order INTEGER NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_color_labels_sort_order ON color_labels(sort_order);
CREATE TABLE IF NOT EXISTS file_color_labels (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    file_id INTEGER NOT NULL UNIQUE,
    color_label_id INTEGER NOT NULL,
    created_at INTEGER NOT NULL,
    FOREIGN KEY (file_id) REFERENCES files(id) ON DELETE CASCADE,
    FOREIGN KEY (color_label_id) REFERENCES color_labels(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_file_color_labels_color_label_id ON file_color_labels(color_label_id);
)sql";

// Archives whose member rows were written in full: the last chunk of an
// indexing records how many rows it left, so rows from an indexing that
// stopped partway (or that a sweep thinned out) never pass for the listing.
// A listing belongs to one version of the archive: when a sync finds a
// remote archive rewritten (another size or time), its record goes and the
// next look inside downloads and lists the new version. Local archives are
// listed again by the index run that sees them change.
inline constexpr const char* ARCHIVE_CONTENTS = R"sql(
CREATE TABLE IF NOT EXISTS archive_contents (
    archive_id INTEGER PRIMARY KEY REFERENCES files(id) ON DELETE CASCADE,
    member_count INTEGER NOT NULL
);
CREATE TRIGGER IF NOT EXISTS remote_archive_rewritten AFTER UPDATE OF size, modified_at ON files
WHEN NEW.remote_id IS NOT NULL AND (OLD.size IS NOT NEW.size OR OLD.modified_at IS NOT NEW.modified_at)
BEGIN
    DELETE FROM archive_contents WHERE archive_id = NEW.id;
END;
)sql";

// Every update of a remote file row (one with a remote id) or of a folder row
// is stamped with the current write sequence. A sync bumps the sequence when
// it starts, so a row renamed or moved in place while its listing was read
// carries a higher stamp and is not that listing's to remove. Rows from
// before the stamp existed keep 0 and stay removable.
inline constexpr const char* ROW_WRITE_SEQUENCE = R"sql(
CREATE TABLE IF NOT EXISTS row_write_sequence (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    value INTEGER NOT NULL
);
INSERT OR IGNORE INTO row_write_sequence (id, value) VALUES (1, 1);
CREATE TRIGGER IF NOT EXISTS files_stamp_write_seq AFTER UPDATE ON files
WHEN NEW.remote_id IS NOT NULL AND NEW.write_seq < (SELECT value FROM row_write_sequence)
BEGIN
    UPDATE files SET write_seq = (SELECT value FROM row_write_sequence) WHERE id = NEW.id;
END;
CREATE TRIGGER IF NOT EXISTS folders_stamp_write_seq AFTER UPDATE ON folders
WHEN NEW.write_seq < (SELECT value FROM row_write_sequence)
BEGIN
    UPDATE folders SET write_seq = (SELECT value FROM row_write_sequence) WHERE id = NEW.id;
END;
)sql";

inline constexpr const char* WEBDAV = R"sql(
CREATE TABLE IF NOT EXISTS webdav_source_state (
    source_id INTEGER PRIMARY KEY REFERENCES sources(id) ON DELETE CASCADE,
    capabilities TEXT NOT NULL,
    identity_fingerprint TEXT NOT NULL,
    probed_at TEXT,
    syncs_since_full_walk INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS webdav_folder_etags (
    source_id INTEGER NOT NULL REFERENCES sources(id) ON DELETE CASCADE,
    path TEXT NOT NULL,
    etag TEXT NOT NULL,
    PRIMARY KEY (source_id, path)
);
CREATE TABLE IF NOT EXISTS webdav_folder_etags_pending (
    source_id INTEGER NOT NULL REFERENCES sources(id) ON DELETE CASCADE,
    path TEXT NOT NULL,
    etag TEXT NOT NULL,
    PRIMARY KEY (source_id, path)
);
)sql";

} // namespace quillmoor::persistence::schema_sql
