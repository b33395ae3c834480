/*
 * Holds the SQL script that fills an empty catalogue with a fixed set of rows, whose ids and
 * values tests can name directly. Including the header matters: its extern declaration gives the
 * constant external linkage, which a const at namespace scope would otherwise lack. The string is
 * built during static initialization, so initializers of other source files must not read it.
 */
#include "seeded_catalogue.hpp"

namespace quillmoor::testing {

// Rows follow the rows they refer to, as archive member 6 follows its archive 5. Existing colour
// labels are deleted first so that ids 1 and 2 are free. The folders a_b and axb differ just where
// the LIKE wildcard "_" matches any character. The final UPDATE must stay last: it counts hidden
// files and archive members too, giving source 1 a file_count of 9 and the others 1 each.
const std::string SEEDED_CATALOGUE_SQL = R"sql(
INSERT INTO sources (id, type, name, path, created_at) VALUES (1, 'local', 'Library', '/r', 1);
INSERT INTO sources (id, type, name, provider, account_id, created_at) VALUES (2, 'cloud', 'Drive', 'dropbox', 'acct', 1);
INSERT INTO sources (id, type, name, path, sync_status, created_at) VALUES (3, 'local', 'Gone', '/d', 'disconnected', 1);
INSERT INTO sources (id, type, name, provider, account_id, path, created_at)
  VALUES (4, 'network', 'Share', 'webdav', 'dav', 'https://dav.example', 1);
INSERT INTO files (id, source_id, name, extension, path, size, modified_at, is_hidden, is_bundle, archive_id,
                   archive_path, remote_id, parent_path) VALUES
  (1, 1, 'a.txt', 'txt', '/r/a.txt', 10, 1500, 0, 0, NULL, NULL, NULL, '/r'),
  (2, 1, 'B.pdf', 'pdf', '/r/B.pdf', 20, 1100, 0, 0, NULL, NULL, NULL, '/r'),
  (3, 1, 'c.PDF', 'PDF', '/r/c.PDF', 20, 1200, 0, 0, NULL, NULL, NULL, '/r'),
  (4, 1, '.hidden.txt', 'txt', '/r/.hidden.txt', 1, 1000, 1, 0, NULL, NULL, NULL, '/r'),
  (5, 1, 'zip.zip', 'zip', '/r/zip.zip', 30, 1300, 0, 0, NULL, NULL, NULL, '/r'),
  (6, 1, 'inner.txt', 'txt', '/r/zip.zip:inner.txt', 3, 1300, 0, 0, 5, 'inner.txt', NULL, NULL),
  (7, 1, 'q.txt', 'txt', '/r/a_b/q.txt', 2, 1000, 0, 0, NULL, NULL, NULL, '/r/a_b'),
  (8, 1, 'q.txt', 'txt', '/r/axb/q.txt', 4, 1000, 0, 0, NULL, NULL, NULL, '/r/axb'),
  (9, 1, 'App.app', 'app', '/r/App.app', 100, 1400, 0, 1, NULL, NULL, NULL, '/r'),
  (10, 2, 'top.txt', 'txt', '/top.txt', 1, 1000, 0, 0, NULL, NULL, 'id:top', '/'),
  (11, 3, 'f.txt', 'txt', '/d/f.txt', 5, 1000, 0, 0, NULL, NULL, NULL, '/d'),
  (12, 4, 'share.txt', 'txt', '/share.txt', 4, 1000, 0, 0, NULL, NULL, '/share.txt', '/');
INSERT INTO folders (source_id, path, name, created_at, parent_path) VALUES
  (1, '/r/a_b', 'a_b', 1, '/r'), (1, '/r/axb', 'axb', 1, '/r');
INSERT INTO tags (id, name, created_at) VALUES (1, 'work', 1), (2, 'Archive', 1);
INSERT INTO file_tags (file_id, tag_id, created_at) VALUES (1, 1, 1), (1, 2, 1), (2, 1, 1);
DELETE FROM color_labels;
INSERT INTO color_labels (id, name, color_key, sort_order, created_at) VALUES (1, 'Red', 'red', 0, 1), (2, 'Blue', 'blue', 1, 1);
INSERT INTO file_color_labels (file_id, color_label_id, created_at) VALUES (2, 1, 1);
INSERT INTO scopes (id, name, filters, created_at, display_order) VALUES
  (1, 'PDFs', '{"typeFilters":["pdf"]}', 1, 0), (2, 'Broken', '{"searchText":"(a"}', 1, 1);
UPDATE sources SET file_count = (SELECT COUNT(*) FROM files WHERE files.source_id = sources.id);
)sql";

} // namespace quillmoor::testing
