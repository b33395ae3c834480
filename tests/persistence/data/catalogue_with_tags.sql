-- A later catalogue that already had tags, colour labels and undo records,
-- while a file path was still unique across all sources (and files had no
-- is_bundle yet), sources did not admit 'network', scopes had no view and
-- tabs had no grid view.
CREATE TABLE sources (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    type TEXT NOT NULL CHECK(type IN ('local', 'cloud')),
    name TEXT NOT NULL,
    path TEXT,
    provider TEXT,
    account_id TEXT UNIQUE,
    email TEXT,
    delta_token TEXT,
    sync_status TEXT DEFAULT 'idle',
    file_count INTEGER NOT NULL DEFAULT 0,
    last_synced_at INTEGER,
    created_at INTEGER NOT NULL,
    ignore_patterns TEXT,
    last_index_duration_ms INTEGER
);
CREATE INDEX idx_sources_type ON sources(type);
CREATE TABLE files (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    source_id INTEGER NOT NULL,
    name TEXT NOT NULL,
    extension TEXT,
    path TEXT NOT NULL UNIQUE,
    size INTEGER NOT NULL,
    modified_at INTEGER NOT NULL,
    archive_id INTEGER REFERENCES files(id) ON DELETE CASCADE,
    archive_path TEXT,
    remote_id TEXT,
    mime_type TEXT,
    is_hidden INTEGER NOT NULL DEFAULT 0,
    FOREIGN KEY (source_id) REFERENCES sources(id) ON DELETE CASCADE
);
CREATE INDEX idx_files_source_modified ON files(source_id, modified_at DESC);
CREATE INDEX idx_files_remote_id ON files(remote_id);
CREATE INDEX idx_files_archive_id ON files(archive_id);
CREATE INDEX idx_files_extension ON files(extension);
CREATE INDEX idx_files_is_hidden ON files(is_hidden);
CREATE TABLE settings (
    key TEXT PRIMARY KEY,
    value TEXT
);
CREATE TABLE folders (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    source_id INTEGER NOT NULL,
    path TEXT NOT NULL,
    name TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    parent_path TEXT,
    FOREIGN KEY (source_id) REFERENCES sources(id) ON DELETE CASCADE,
    UNIQUE(source_id, path)
);
CREATE INDEX idx_folders_source_id ON folders(source_id);
CREATE TABLE scopes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    filters TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    display_order INTEGER NOT NULL
);
CREATE INDEX idx_scopes_display_order ON scopes(display_order);
CREATE TABLE tabs (
    id TEXT PRIMARY KEY,
    position INTEGER NOT NULL,
    location_type TEXT NOT NULL CHECK (location_type IN ('source', 'scope')),
    location_id INTEGER NOT NULL,
    folder_path TEXT,
    view_mode TEXT NOT NULL CHECK (view_mode IN ('flat', 'folder', 'column')),
    sort_column TEXT NOT NULL,
    sort_direction TEXT NOT NULL CHECK (sort_direction IN ('asc', 'desc')),
    filter_criteria TEXT,
    is_active INTEGER NOT NULL DEFAULT 0,
    column_path TEXT,
    column_selections TEXT,
    column_focus_index INTEGER,
    navigation_path TEXT,
    pane_id TEXT
);
CREATE INDEX idx_tabs_position ON tabs(position);
CREATE TABLE pane_state (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    split_enabled INTEGER NOT NULL DEFAULT 0,
    active_pane TEXT NOT NULL DEFAULT 'left' CHECK (active_pane IN ('left', 'right')),
    divider_position REAL NOT NULL DEFAULT 50.0 CHECK (divider_position >= 20.0 AND divider_position <= 80.0)
);
CREATE TABLE tags (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL UNIQUE COLLATE NOCASE,
    created_at INTEGER NOT NULL
);
CREATE TABLE file_tags (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    file_id INTEGER NOT NULL,
    tag_id INTEGER NOT NULL,
    created_at INTEGER NOT NULL,
    FOREIGN KEY (file_id) REFERENCES files(id) ON DELETE CASCADE,
    FOREIGN KEY (tag_id) REFERENCES tags(id) ON DELETE CASCADE,
    UNIQUE(file_id, tag_id)
);
CREATE INDEX idx_file_tags_file_id ON file_tags(file_id);
CREATE INDEX idx_file_tags_tag_id ON file_tags(tag_id);
CREATE TABLE batch_rename_undo (
    id TEXT PRIMARY KEY,
    created_at TEXT NOT NULL,
    data TEXT NOT NULL
);
CREATE TABLE color_labels (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    color_key TEXT NOT NULL,
    sort_order INTEGER NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE INDEX idx_color_labels_sort_order ON color_labels(sort_order);
CREATE TABLE file_color_labels (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    file_id INTEGER NOT NULL UNIQUE,
    color_label_id INTEGER NOT NULL,
    created_at INTEGER NOT NULL,
    FOREIGN KEY (file_id) REFERENCES files(id) ON DELETE CASCADE,
    FOREIGN KEY (color_label_id) REFERENCES color_labels(id) ON DELETE CASCADE
);
CREATE INDEX idx_file_color_labels_color_label_id ON file_color_labels(color_label_id);

INSERT INTO sources (id, type, name, path, account_id, sync_status, file_count, created_at, ignore_patterns,
                     last_index_duration_ms)
VALUES (1, 'local', 'Projects', '/home/ada/Projects', NULL, 'idle', 5, 1700000000, '["node_modules"]', 4200),
       (5, 'local', 'Music', '/home/ada/Music', NULL, 'idle', 1, 1700000500, NULL, NULL);
UPDATE sqlite_sequence SET seq = 7 WHERE name = 'sources';

-- An archive (2) holding an archive (3) holding a file (4).
INSERT INTO files (id, source_id, name, extension, path, size, modified_at, archive_id, archive_path, is_hidden)
VALUES (1, 1, 'main.c', 'c', '/home/ada/Projects/main.c', 100, 1700001000, NULL, NULL, 0),
       (2, 1, 'outer.zip', 'zip', '/home/ada/Projects/outer.zip', 900, 1700001001, NULL, NULL, 0),
       (3, 1, 'inner.zip', 'zip', '/home/ada/Projects/outer.zip/inner.zip', 500, 1700001002, 2, 'inner.zip', 0),
       (4, 1, 'deep.txt', 'txt', '/home/ada/Projects/outer.zip/inner.zip/deep.txt', 5, 1700001003, 3, 'deep.txt', 0),
       (6, 1, '.env', NULL, '/home/ada/Projects/.env', 20, 1700001004, NULL, NULL, 1),
       (8, 5, 'song.flac', 'flac', '/home/ada/Music/song.flac', 30000000, 1700001005, NULL, NULL, 0);
UPDATE sqlite_sequence SET seq = 12 WHERE name = 'files';

INSERT INTO folders (id, source_id, path, name, created_at, parent_path)
VALUES (1, 1, '/home/ada/Projects/src', 'src', 1700002000, '/home/ada/Projects');

INSERT INTO scopes (id, name, filters, created_at, display_order)
VALUES (1, 'Code', '{"extensions":["c"]}', 1700003000, 0);

INSERT INTO tabs (id, position, location_type, location_id, folder_path, view_mode, sort_column, sort_direction,
                  filter_criteria, is_active, column_path, column_selections, column_focus_index, navigation_path,
                  pane_id)
VALUES ('tab-a', 0, 'source', 1, '/home/ada/Projects', 'column', 'name', 'asc', NULL, 1,
        '["/home/ada/Projects"]', '{}', 2, '["/home/ada"]', 'left');

INSERT INTO pane_state (id, split_enabled, active_pane, divider_position) VALUES (1, 1, 'right', 35.0);

INSERT INTO tags (id, name, created_at) VALUES (1, 'work', 1700004000), (2, 'Keep', 1700004001);
INSERT INTO file_tags (id, file_id, tag_id, created_at)
VALUES (1, 1, 1, 1700004100), (2, 4, 2, 1700004101), (3, 8, 2, 1700004102);

INSERT INTO color_labels (id, name, color_key, sort_order, created_at)
VALUES (1, 'Urgent', 'red', 0, 1700000000), (2, 'Later', 'teal', 1, 1700000000);
INSERT INTO file_color_labels (id, file_id, color_label_id, created_at)
VALUES (1, 2, 1, 1700004200), (2, 8, 2, 1700004201);

INSERT INTO batch_rename_undo (id, created_at, data) VALUES ('undo-1', '2023-11-14 22:13:20', '[]');

INSERT INTO settings (key, value) VALUES ('color_labels_seeded', 'true'), ('default_startup_type', 'source');
