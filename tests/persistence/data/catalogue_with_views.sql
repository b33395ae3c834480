-- The oldest catalogue: scopes were called views, a file path was unique
-- across all sources, sources knew only local and cloud, tabs had no column
-- view, and there were no tags, labels, undo records or WebDAV state.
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
    created_at INTEGER NOT NULL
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
    FOREIGN KEY (source_id) REFERENCES sources(id) ON DELETE CASCADE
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
    FOREIGN KEY (source_id) REFERENCES sources(id) ON DELETE CASCADE,
    UNIQUE(source_id, path)
);
CREATE INDEX idx_folders_source_id ON folders(source_id);
CREATE TABLE views (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    filters TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    display_order INTEGER NOT NULL
);
CREATE INDEX idx_views_display_order ON views(display_order);
CREATE TABLE tabs (
    id TEXT PRIMARY KEY,
    position INTEGER NOT NULL,
    location_type TEXT NOT NULL CHECK (location_type IN ('source', 'scope')),
    location_id INTEGER NOT NULL,
    folder_path TEXT,
    view_mode TEXT NOT NULL CHECK (view_mode IN ('flat', 'folder')),
    sort_column TEXT NOT NULL,
    sort_direction TEXT NOT NULL CHECK (sort_direction IN ('asc', 'desc')),
    filter_criteria TEXT,
    is_active INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_tabs_position ON tabs(position);

-- Sources 3, 4, 6 and 7 were deleted: the mark (7) is above the largest id.
INSERT INTO sources (id, type, name, path, provider, account_id, email, sync_status, file_count, created_at)
VALUES (1, 'local', 'Documents', '/home/ada/Documents', NULL, NULL, NULL, 'idle', 4, 1700000000),
       (2, 'cloud', 'Dropbox', NULL, 'dropbox', 'dbid:ada', 'ada@example.org', 'idle', 1, 1700000100),
       (5, 'local', 'Photos', '/home/ada/Photos', NULL, NULL, NULL, 'idle', 1, 1700000200);
UPDATE sqlite_sequence SET seq = 7 WHERE name = 'sources';

INSERT INTO files (id, source_id, name, extension, path, size, modified_at, archive_id, archive_path, remote_id, mime_type)
VALUES (1, 1, 'Report.pdf', 'pdf', '/home/ada/Documents/Report.pdf', 1200, 1700001000, NULL, NULL, NULL, 'application/pdf'),
       (2, 1, 'old.zip', 'zip', '/home/ada/Documents/old.zip', 5000, 1700001001, NULL, NULL, NULL, NULL),
       (3, 1, 'a.txt', 'txt', '/home/ada/Documents/old.zip/a.txt', 10, 1700001002, 2, 'a.txt', NULL, NULL),
       (4, 1, 'report.pdf', 'pdf', '/home/ada/Documents/report.pdf', 900, 1700001003, NULL, NULL, NULL, NULL),
       (5, 2, 'Notes.md', 'md', '/Notes.md', 300, 1700001004, NULL, NULL, 'id:notes', 'text/markdown'),
       (9, 5, 'cat.jpg', 'jpg', '/home/ada/Photos/cat.jpg', 70000, 1700001005, NULL, NULL, NULL, 'image/jpeg');
UPDATE sqlite_sequence SET seq = 40 WHERE name = 'files';

INSERT INTO folders (id, source_id, path, name, created_at)
VALUES (1, 1, '/home/ada/Documents/Work', 'Work', 1700002000);

INSERT INTO views (id, name, filters, created_at, display_order)
VALUES (1, 'Recent PDFs', '{"extensions":["pdf"]}', 1700003000, 0),
       (2, 'Big files', '{"minSize":1000000}', 1700003001, 1);

INSERT INTO settings (key, value) VALUES ('default_startup_type', 'view'), ('shell_thumbnails_enabled', 'true'),
                                          ('theme', 'dark');

INSERT INTO tabs (id, position, location_type, location_id, folder_path, view_mode, sort_column, sort_direction,
                  filter_criteria, is_active)
VALUES ('tab-1', 0, 'source', 1, '/home/ada/Documents', 'folder', 'name', 'asc', NULL, 1),
       ('tab-2', 1, 'scope', 2, NULL, 'flat', 'size', 'desc', '{"q":"x"}', 0);
