#pragma once

// Which write-ahead log belongs to the catalogue. SQLite takes any log with
// a self-consistent header lying beside the file and copies its pages into
// it, so a log from another catalogue destroys this one. Nothing in the
// file names its log; the program notes, in a small mark beside it, the
// salts of the log it last left: when it quits (sealed, every write
// stopped) and while it runs (the first salt, which SQLite raises by one at
// every restart of the log, refreshed by the periodic maintenance).

#include <cstdint>
#include <filesystem>
#include <optional>

namespace quillmoor::persistence::store {

// The parts of a log's header (SQLite's WAL format) that tell logs apart.
struct LogHeader {
    std::uint32_t page_size = 0;
    std::uint32_t salt1 = 0;
    std::uint32_t salt2 = 0;
    bool has_frames = false; // a first frame of this header follows it
};

// "<catalogue>-wal", "<catalogue>-shm" and "<catalogue>-logmark".
std::filesystem::path log_path(const std::filesystem::path& catalogue);
std::filesystem::path log_index_path(const std::filesystem::path& catalogue);
std::filesystem::path log_mark_path(const std::filesystem::path& catalogue);
// "<catalogue>-logmark.lock": held shared by every process that uses the catalogue.
std::filesystem::path log_users_path(const std::filesystem::path& catalogue);

// The header of the catalogue's log; none when there is no log or one that
// SQLite would ignore (too short, a wrong magic or checksum).
std::optional<LogHeader> read_log_header(const std::filesystem::path& catalogue);

// Whether the log beside the catalogue was left by this program.
enum class LogOwner {
    NoFrames, // nothing SQLite would copy into the file
    Ours,
    Unknown, // no mark, or a run that had not seen its log yet: SQLite's own judgement stands
    Foreign,
};
// A page size of 0 skips the comparison with the catalogue's.
LogOwner judge_log(const std::filesystem::path& catalogue, std::uint32_t catalogue_page_size);

// The last quit sealed the catalogue and nothing has changed the file or
// its log since (same inode, size and modification time; the same log).
bool unchanged_since_seal(const std::filesystem::path& catalogue);

// At opening and during maintenance: the run's current log (best effort).
void mark_log_running(const std::filesystem::path& catalogue);
// At quit, with every write stopped: the log and the file as they are left.
void mark_log_sealed(const std::filesystem::path& catalogue);

} // namespace quillmoor::persistence::store
