/*
 * Writes an archive's listing to the database in chunks, once per archive. index_archive_contents
 * takes the archive's turn, asks whether its rows are already complete, lists the members and
 * hands them to write_members. That function runs one database call per chunk and flags the first
 * and last. The turns are held in one process-wide ArchiveTurns, while FailureLog gathers rejected
 * members across the chunks of a single run.
 */
#include "archives/member_indexing.hpp"

#include <condition_variable>
#include <mutex>
#include <set>

#include <spdlog/spdlog.h>

#include "archives/listing.hpp"
#include "archives/log.hpp"
#include "persistence/db/database.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/files/archive_members.hpp"
#include "support/utf8.hpp"

namespace quillmoor::archives {

namespace files = persistence::files;

namespace {

// Lets one caller at a time index a given archive.
class ArchiveTurns {
public:
    void enter(std::int64_t archive_id) {
        std::unique_lock lock(m_mutex);
        // The wait tests only this id, so different archives are indexed side by side.
        m_released.wait(lock, [&] { return !m_busy.contains(archive_id); });
        m_busy.insert(archive_id);
    }
    void leave(std::int64_t archive_id) {
        {
            std::lock_guard lock(m_mutex);
            m_busy.erase(archive_id);
        }
        // Wakes all waiters because they may wait for different ids; a single wake-up could reach
        // one whose archive is still busy.
        m_released.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    std::set<std::int64_t> m_busy;
};

ArchiveTurns& archive_turns() {
    static ArchiveTurns turns;
    return turns;
}

// Holds the turn for a scope, so early returns and exceptions release it too. A copy would leave
// twice and let a second caller in, hence the deleted copying.
class ArchiveTurn {
public:
    explicit ArchiveTurn(std::int64_t archive_id) : m_archive_id(archive_id) { archive_turns().enter(archive_id); }
    ~ArchiveTurn() { archive_turns().leave(m_archive_id); }
    ArchiveTurn(const ArchiveTurn&) = delete;
    ArchiveTurn& operator=(const ArchiveTurn&) = delete;

private:
    std::int64_t m_archive_id;
};

ArchiveError database_error(const persistence::DbError& error) { return {ArchiveErrorKind::Io, error.display()}; }

// Logs the first failures by name across all chunks, then one summary line.
class FailureLog {
public:
    void add(const files::ChunkOutcome& outcome) {
        for (const auto& [member, error] : outcome.failures) {
            // Ends only the naming; m_failed below still counts this chunk's failures.
            if (m_named == files::MEMBER_FAILURES_NAMED) break;
            ++m_named;
            logger("member_indexing")->warn("Failed to index archive entry {}: {}", member, error);
        }
        m_failed += static_cast<std::uint64_t>(outcome.failed);
    }
    void summarise(const std::string& archive) const {
        if (m_failed > files::MEMBER_FAILURES_NAMED)
            logger("member_indexing")
                ->warn("{} entries of {} could not be indexed ({} named above, the rest suppressed)", m_failed, archive,
                       files::MEMBER_FAILURES_NAMED);
    }

private:
    std::size_t m_named = 0;
    std::uint64_t m_failed = 0;
};

ArchiveResult<std::uint64_t> write_members(const persistence::store::Database& db, files::MemberChunk base,
                                           const std::vector<ArchiveEntry>& members) {
    FailureLog failures;
    std::uint64_t inserted = 0;
    // Rounds up: 2500 members make 3 chunks, the last with 500. An empty listing still makes one
    // chunk, which is both first and last, so an empty archive is recorded as complete as well.
    std::size_t chunks = std::max<std::size_t>(1, (members.size() + MEMBER_CHUNK_SIZE - 1) / MEMBER_CHUNK_SIZE);
    for (std::size_t i = 0; i < chunks; ++i) {
        files::MemberChunk chunk = base;
        std::size_t start = i * MEMBER_CHUNK_SIZE;
        // A view into `members`, not a copy, so the list must stay unchanged until the write
        // returns.
        chunk.members = std::span(members).subspan(start, std::min(MEMBER_CHUNK_SIZE, members.size() - start));
        chunk.first = i == 0;
        chunk.last = i + 1 == chunks;
        auto outcome = db.with_connection_mut(
            [&](persistence::Connection& conn) { return files::write_member_chunk(conn, chunk); });
        // Chunks already written stay in place without a last one, so the archive does not count
        // as complete.
        if (!outcome) return std::unexpected(database_error(outcome.error()));
        inserted += static_cast<std::uint64_t>(outcome->inserted);
        failures.add(*outcome);
        if (!chunk.last) persistence::give_way_to_other_writers();
    }
    failures.summarise(base.archive_path);
    return inserted;
}

} // namespace

ArchiveResult<std::uint64_t> index_archive_contents(const persistence::store::Database& db, std::int64_t source_id,
                                                    std::int64_t archive_id, const std::string& archive_path) {
    // Must come before the completeness check: a caller that waited then sees the rows its
    // predecessor finished.
    ArchiveTurn turn(archive_id);
    auto complete = db.with_connection(
        [&](persistence::Connection& conn) { return files::archive_members_complete(conn, archive_id); });
    if (!complete) return std::unexpected(database_error(complete.error()));
    if (*complete) return 0;

    auto members = list_archive_contents(archive_path);
    // Nothing is written here, so the archive is not marked complete and a later call lists it
    // again.
    if (!members && members.error().kind == ArchiveErrorKind::PasswordProtected) return 0;
    if (!members) return std::unexpected(members.error());

    // The file is opened by its raw path above; the rows get the valid UTF-8 form.
    files::MemberChunk base{
        .source_id = source_id, .archive_id = archive_id, .archive_path = support::utf8::to_valid_utf8(archive_path)};
    return write_members(db, std::move(base), *members);
}

} // namespace quillmoor::archives
