/*
 * Fills a catalogue with a million made-up file rows in plain SQL, with no files on disk behind
 * them. The first call creates a temporary folder, opens the database there and fills it in one
 * transaction; later calls return the same database. A failed step aborts the process.
 */
#include "million_catalogue.hpp"

#include <cstdlib>
#include <filesystem>

#include "persistence/db/transaction.hpp"
#include "persistence/schema/index_names.hpp"
#include "platform/private_temp.hpp"
#include "support/error.hpp"

namespace quillmoor::bench {

namespace {

using persistence::Connection;

// Row 1234 is /bench/d234/file1234.txt, with size and modification time 1234. The recursive query
// counts up to the million, and file_count is set to match.
constexpr const char* MILLION_FILES = R"sql(
INSERT INTO sources (id, type, name, path, created_at) VALUES (1, 'local', 'bench', '/bench', 0);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000)
INSERT INTO files (source_id, name, extension, path, size, modified_at, parent_path)
SELECT 1, 'file' || i || '.txt', 'txt', '/bench/d' || (i % 1000) || '/file' || i || '.txt', i, i, '/bench/d' || (i % 1000)
FROM n;
UPDATE sources SET file_count = 1000000 WHERE id = 1;
)sql";

} // namespace

persistence::store::Database& million_file_catalogue() {
    static std::filesystem::path dir = [] {
        auto base = platform::private_temp_dir();
        if (!base) std::abort();
        std::string pattern = (*base / "qmbench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return std::filesystem::path(pattern);
    }();
    static persistence::store::Database db = [] {
        auto opened = persistence::store::Database::open(dir / "quillmoor.db");
        if (!opened) std::abort();
        auto filled = opened->with_connection_mut([](Connection& c) {
            return persistence::in_transaction(c, [](Connection& t) -> persistence::DbResult<void> {
                TRY(t.execute_batch(MILLION_FILES));
                // Creating the index after the inserts builds it once, instead of updating it for
                // each row.
                return t.execute_batch(persistence::index_names::CREATE_FILES_SOURCE_TOP_NAME);
            });
        });
        if (!filled) std::abort();
        return std::move(*opened);
    }();
    return db;
}

} // namespace quillmoor::bench
