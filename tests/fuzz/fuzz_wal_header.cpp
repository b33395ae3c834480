// Lays arbitrary bytes beside a small catalogue in WAL mode as its log
// (and, before a first NUL byte, as the mark of the log the program last
// left), then looks at it as opening does: the log's header read, its
// owner judged, the whole catalogue inspected. A header read back names a
// page size SQLite allows and only ever comes from a log of at least a
// header's length; nothing crashes, hangs or reads without bound.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <sqlite3.h>

#include "fuzz_support.hpp"
#include "persistence/db/catalogue_check.hpp"
#include "persistence/db/log_mark.hpp"

using namespace quillmoor;
using fuzzing::require;
namespace store = persistence::store;
namespace fs = std::filesystem;

namespace {

// A catalogue of one table in WAL mode, its log checkpointed away: made
// once, with its size then.
std::uintmax_t made_size = 0;

const fs::path& catalogue() {
    static const fs::path path = [] {
        fs::path made = fuzzing::process_folder() / "catalogue.db";
        sqlite3* db = nullptr;
        require(sqlite3_open(made.c_str(), &db) == SQLITE_OK);
        require(sqlite3_exec(db,
                             "PRAGMA page_size=4096; PRAGMA journal_mode=WAL; CREATE TABLE files(name TEXT);"
                             "INSERT INTO files VALUES('a'),('b');",
                             nullptr, nullptr, nullptr) == SQLITE_OK);
        require(sqlite3_close(db) == SQLITE_OK);
        made_size = fs::file_size(made);
        return made;
    }();
    return path;
}

void write_bytes(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    require(static_cast<bool>(out));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = fuzzing::as_text(data, size);
    const fs::path& db = catalogue();
    auto nul = text.find('\0');
    std::error_code ignored;
    if (nul == std::string_view::npos) {
        fs::remove(store::log_mark_path(db), ignored);
        write_bytes(store::log_path(db), text);
    } else {
        write_bytes(store::log_mark_path(db), text.substr(0, nul));
        write_bytes(store::log_path(db), text.substr(nul + 1));
    }
    fs::remove(store::log_index_path(db), ignored);

    auto log_bytes = fs::file_size(store::log_path(db));
    if (auto header = store::read_log_header(db)) {
        require(log_bytes >= 32);
        require(header->page_size >= 512 && header->page_size <= 65536 &&
                (header->page_size & (header->page_size - 1)) == 0);
        if (header->has_frames) require(log_bytes >= 32 + 24 + header->page_size);
    }
    auto owner = store::judge_log(db, 4096);
    if (owner != store::LogOwner::NoFrames) require(store::read_log_header(db).has_value());
    (void)store::unchanged_since_seal(db);
    (void)store::inspect_catalogue(db);
    // The catalogue itself is never written by a look at it.
    require(fs::file_size(db) == made_size);
    return 0;
}
