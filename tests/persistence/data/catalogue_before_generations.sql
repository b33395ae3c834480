-- The catalogue just before index generations: every table in its final
-- form except the two generation columns, and no WebDAV state yet.
CREATE TABLE sources (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    type TEXT NOT NULL CHECK(type IN ('local', 'cloud', 'network')),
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
    last_index_duration_ms INTEGER,
    connector_config TEXT,
    credential_key TEXT
);
CREATE INDEX idx_sources_type ON sources(type);
CREATE TABLE files (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    source_id INTEGER NOT NULL,
    name TEXT NOT NULL,
    extension TEXT,
    path TEXT NOT NULL,
    size INTEGER NOT NULL,
    modified_at INTEGER NOT NULL,
    archive_id INTEGER REFERENCES files(id) ON DELETE CASCADE,
    archive_path TEXT,
    remote_id TEXT,
    mime_type TEXT,
    is_hidden INTEGER NOT NULL DEFAULT 0,
    is_bundle INTEGER NOT NULL DEFAULT 0,
    parent_path TEXT,
    FOREIGN KEY (source_id) REFERENCES sources(id) ON DELETE CASCADE,
    UNIQUE(source_id, path)
);
CREATE INDEX idx_files_source_modified ON files(source_id, modified_at DESC);
CREATE INDEX idx_files_remote_id ON files(remote_id);
CREATE INDEX idx_files_archive_id ON files(archive_id);
CREATE INDEX idx_files_extension ON files(extension);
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
    display_order INTEGER NOT NULL,
    view TEXT NOT NULL DEFAULT 'flat'
);
CREATE INDEX idx_scopes_display_order ON scopes(display_order);
CREATE TABLE tabs (
    id TEXT PRIMARY KEY,
    position INTEGER NOT NULL,
    location_type TEXT NOT NULL CHECK (location_type IN ('source', 'scope')),
    location_id INTEGER NOT NULL,
    folder_path TEXT,
    view_mode TEXT NOT NULL CHECK (view_mode IN ('flat', 'folder', 'column', 'grid')),
    sort_column TEXT NOT NULL,
    sort_direction TEXT NOT NULL CHECK (sort_direction IN ('asc', 'desc')),
    filter_criteria TEXT,
    navigation_path TEXT,
    is_active INTEGER NOT NULL DEFAULT 0,
    pane_id TEXT,
    column_path TEXT,
    column_selections TEXT,
    column_focus_index INTEGER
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

INSERT INTO sources (id, type, name, path, provider, account_id, sync_status, file_count, created_at, connector_config,
                     credential_key)
VALUES (1, 'local', 'Home', '/home/ada', NULL, NULL, 'idle', 2, 1700000000, NULL, NULL),
       (2, 'network', 'NAS', 'https://nas.local/dav', 'webdav', 'webdav:https://nas.local/dav:ada', 'idle', 0,
        1700000001, '{"serverUrl":"https://nas.local"}', 'network:2');
INSERT INTO files (id, source_id, name, extension, path, size, modified_at, parent_path)
VALUES (1, 1, 'a.txt', 'txt', '/home/ada/a.txt', 1, 1700001000, '/home/ada'),
       (2, 1, 'A.txt', 'txt', '/home/ada/A.txt', 2, 1700001001, '/home/ada');
INSERT INTO pane_state (id, split_enabled, active_pane, divider_position) VALUES (1, 0, 'left', 50.0);
INSERT INTO tags (id, name, created_at) VALUES (1, 'todo', 1700004000);
INSERT INTO file_tags (id, file_id, tag_id, created_at) VALUES (1, 2, 1, 1700004100);
INSERT INTO color_labels (id, name, color_key, sort_order, created_at) VALUES (1, 'Urgent', 'red', 0, 1700000000);
INSERT INTO file_color_labels (id, file_id, color_label_id, created_at) VALUES (1, 1, 1, 1700004200);
INSERT INTO settings (key, value) VALUES ('color_labels_seeded', 'true');
