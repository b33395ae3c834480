// Writes a catalogue of a million varied file names in one local source for
// the interface benchmarks, which start the program on it: the rows, the
// deferred indexes and the name search index all in place, and the source
// marked as just indexed, so that the program's start neither migrates nor
// walks its (empty) folder again.
//   quillmoor_seed_name_catalogue DATA_DIR SOURCE_FOLDER [FILES]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "persistence/db/database.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/schema/index_names.hpp"
#include "persistence/schema/name_trigrams.hpp"
#include "support/error.hpp"
#include "varied_names.hpp"

namespace {

namespace fs = std::filesystem;
using quillmoor::persistence::Connection;
using quillmoor::persistence::DbResult;
namespace index_names = quillmoor::persistence::index_names;

// A last index long enough ago that the start-up refresh skips the source for an hour.
constexpr std::int64_t LAST_INDEX_MS = 3'600'000;

DbResult<void> fill(Connection& conn, const std::string& folder, std::size_t files) {
    TRY(quillmoor::bench::fill_varied_names(conn, folder, files));
    auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    TRY(conn.execute("UPDATE sources SET name = 'Names', last_synced_at = ?1, last_index_duration_ms = ?2 WHERE id = 1",
                     static_cast<std::int64_t>(now.count()), LAST_INDEX_MS));
    return {};
}

DbResult<void> add_deferred_indexes(Connection& conn) {
    return conn.execute_batch(fmt::format("{}; {}; {}; {}; ANALYZE;", index_names::CREATE_FILES_SOURCE_TOP_NAME,
                                          index_names::CREATE_FILES_SOURCE_PARENT_NAME,
                                          index_names::CREATE_FOLDERS_SOURCE_PARENT_NAME,
                                          index_names::CREATE_FILES_SOURCE_GENERATION));
}

int fail(const std::string& what) {
    std::fprintf(stderr, "seed_name_catalogue: %s\n", what.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return fail("usage: quillmoor_seed_name_catalogue DATA_DIR SOURCE_FOLDER [FILES]");
    const fs::path dir = argv[1];
    const std::string folder = argv[2];
    const std::size_t files = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1'000'000;
    std::error_code made;
    fs::create_directories(folder, made);
    if (made) return fail("cannot make the source folder: " + made.message());
    auto db = quillmoor::persistence::store::Database::open(dir / "quillmoor.db");
    if (!db) return fail(db.error().display());
    auto filled = db->with_connection_mut([&](Connection& conn) {
        return quillmoor::persistence::in_transaction(conn, [&](Connection& t) { return fill(t, folder, files); });
    });
    if (!filled) return fail(filled.error().display());
    if (auto indexed = db->with_connection_mut(add_deferred_indexes); !indexed) return fail(indexed.error().display());
    if (auto names = quillmoor::persistence::name_trigrams::build_name_trigram_index(*db); !names)
        return fail(names.error().display());
    auto checkpoint =
        db->with_connection_mut([](Connection& conn) { return conn.execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"); });
    return checkpoint ? 0 : fail(checkpoint.error().display());
}
