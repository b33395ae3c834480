#include "persistence/db/catalogue_check.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>
#include <sqlite3.h>

#include "persistence/db/connection.hpp"
#include "persistence/db/log_mark.hpp"
#include "platform/file_io.hpp"
#include "support/error.hpp"

namespace quillmoor::persistence::store {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t DATABASE_HEADER_BYTES = 100;
constexpr char DATABASE_MAGIC[] = "SQLite format 3";

CatalogueInspection damaged(std::string finding) { return {CatalogueFault::Damaged, std::move(finding)}; }

DbError unreadable(const fs::path& path, const std::string& cause) {
    return DbError::access(fmt::format("Cannot read {}: {}", path.string(), cause));
}

// The header's page size: two bytes, big-endian, 1 standing for 65536.
std::uint32_t header_page_size(const std::string& header) {
    auto size = (std::uint32_t{static_cast<unsigned char>(header[16])} << 8) | static_cast<unsigned char>(header[17]);
    return size == 1 ? 65536 : size;
}

// What the first 100 bytes say: none when they are a database's header.
std::optional<std::string> header_fault(const std::string& header, std::uint64_t size) {
    if (size < DATABASE_HEADER_BYTES) return fmt::format("the file holds only {} bytes", size);
    if (std::all_of(header.begin(), header.end(), [](char c) { return c == '\0'; }))
        return std::string("its first page has been overwritten with zeros");
    if (std::memcmp(header.data(), DATABASE_MAGIC, sizeof DATABASE_MAGIC) != 0)
        return std::string("the file is not an SQLite database");
    auto page = header_page_size(header);
    if (page < 512 || (page & (page - 1)) != 0) return std::string("its header names no valid page size");
    return std::nullopt;
}

// quick_check names the schema first ("*** in database main ***") and
// may run over several lines.
std::string plain_finding(std::string text) {
    constexpr std::string_view SCHEMA_LINE = "*** in database main ***";
    if (text.starts_with(SCHEMA_LINE)) text.erase(0, SCHEMA_LINE.size());
    std::replace(text.begin(), text.end(), '\n', ' ');
    auto first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string("quick_check failed") : text.substr(first);
}

bool damage_code(int code) { return code == SQLITE_CORRUPT || code == SQLITE_NOTADB; }

// SQLite's own check of every page and index, stopped at the first fault;
// for a file the last quit sealed and nothing touched since, only its
// schema is read: the full check costs about half a second per million
// files, and runs at every start after a crash or an outside change.
DbResult<CatalogueInspection> quick_check(const fs::path& path, bool as_sealed) {
    auto conn = Connection::open_read_only(path);
    if (!conn) return std::unexpected(conn.error());
    auto answer = as_sealed ? conn->query_value<std::string>("SELECT 'ok' FROM (SELECT count(*) FROM sqlite_schema)")
                            : conn->query_value<std::string>("PRAGMA quick_check(1)");
    if (!answer && damage_code(answer.error().code)) return damaged(answer.error().display());
    if (!answer) return std::unexpected(answer.error());
    if (*answer != "ok") return damaged(plain_finding(*answer));
    return CatalogueInspection{};
}

} // namespace

DbResult<CatalogueInspection> inspect_catalogue(const fs::path& path) {
    std::uint64_t size = 0;
    if (platform::sys::entry_exists(path.string())) {
        auto status = platform::sys::file_status(path.string(), platform::sys::Follow::Links);
        if (!status) return std::unexpected(unreadable(path, status.error().message));
        size = static_cast<std::uint64_t>(status->st_size);
    }
    if (size == 0) {
        auto log = read_log_header(path);
        if (log && log->has_frames)
            return CatalogueInspection{CatalogueFault::ForeignLog, "a log without its catalogue"};
        return CatalogueInspection{};
    }

    auto fd = platform::file_io::open_for_reading(path.string());
    if (!fd) return std::unexpected(unreadable(path, fd.error().message));
    std::string header(DATABASE_HEADER_BYTES, '\0');
    auto got = platform::file_io::read_at(fd->get(), header.data(), header.size(), 0);
    if (!got) return std::unexpected(unreadable(path, got.error().message));
    if (auto fault = header_fault(header, size)) return damaged(*fault);

    if (judge_log(path, header_page_size(header)) == LogOwner::Foreign)
        return CatalogueInspection{CatalogueFault::ForeignLog, "the log beside it was written for another database"};
    return quick_check(path, unchanged_since_seal(path));
}

} // namespace quillmoor::persistence::store
