/*
 * Tells whether the write-ahead log beside a catalogue belongs to it. A small text mark next to
 * the catalogue holds the log's salts, as "running" while the catalogue is in use and as "sealed"
 * once its writer has stopped. judge_log() compares that mark with the header and first frame read
 * straight from the log file. mark_log_running() names whatever log it finds, so a verdict on an
 * older log has to be taken before it. A missing or unreadable mark leads to Unknown rather than
 * Foreign.
 */
#include "persistence/db/log_mark.hpp"

#include <array>
#include <sstream>
#include <string>

#include "platform/file_io.hpp"
#include "support/log.hpp"

namespace quillmoor::persistence::store {

namespace {

constexpr std::size_t LOG_HEADER_BYTES = 32;
constexpr std::size_t FRAME_HEADER_BYTES = 24;
constexpr std::uint32_t LOG_MAGIC = 0x377f0682;
// Restarts of the log a run may make between two refreshes of its mark.
constexpr std::uint32_t RESTARTS_BETWEEN_MARKS = 1u << 20;

auto log_mark_logger() { return support::log::get("quillmoor_lib::persistence::store"); }

std::uint32_t big_endian_at(const unsigned char* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           std::uint32_t{bytes[3]};
}

std::uint32_t little_endian_at(const unsigned char* bytes) {
    return (std::uint32_t{bytes[3]} << 24) | (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[1]} << 8) |
           std::uint32_t{bytes[0]};
}

// SQLite's log checksum over the header's first 24 bytes, in the word order
// the magic's lowest bit names.
bool header_checksum_holds(const unsigned char* header) {
    bool big_endian = (big_endian_at(header) & 1) != 0;
    auto word = [&](std::size_t at) { return big_endian ? big_endian_at(header + at) : little_endian_at(header + at); };
    std::uint32_t s1 = 0, s2 = 0;
    for (std::size_t at = 0; at < 24; at += 8) {
        s1 += word(at) + s2;
        s2 += word(at + 4) + s1;
    }
    // The two sums wrap at 32 bits as the checksum requires. They are stored big-endian whichever
    // word order was used to compute them.
    return s1 == big_endian_at(header + 24) && s2 == big_endian_at(header + 28);
}

// A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 5000 & 4999 is
// not. The lower bound also keeps out 0, which would pass the bit test.
bool valid_page_size(std::uint32_t size) { return size >= 512 && size <= 65536 && (size & (size - 1)) == 0; }

// All or nothing: a file too short for the requested bytes gives nullopt, just like one that
// cannot be opened, so callers may index the whole buffer.
std::optional<std::string> read_prefix(const std::filesystem::path& path, std::size_t bytes, std::int64_t offset) {
    auto fd = platform::file_io::open_for_reading(path.string());
    if (!fd) return std::nullopt;
    std::string buffer(bytes, '\0');
    auto got = platform::file_io::read_at(fd->get(), buffer.data(), bytes, offset);
    if (!got || *got != bytes) return std::nullopt;
    return buffer;
}

struct Mark {
    bool sealed = false;
    std::optional<std::uint32_t> salt1;
    std::optional<std::uint32_t> salt2;
    std::string file; // the catalogue file as sealed: "inode size seconds nanoseconds"
};

// "running [salt1]" or "sealed [salt1 salt2]", then for a seal "file …".
std::optional<Mark> read_mark(const std::filesystem::path& catalogue) {
    auto text = platform::file_io::read_file(log_mark_path(catalogue).string());
    if (!text) return std::nullopt;
    std::istringstream in(*text);
    std::string line, state;
    std::getline(in, line);
    std::istringstream first(line);
    first >> state;
    if (state != "sealed" && state != "running") return std::nullopt;
    Mark mark;
    mark.sealed = state == "sealed";
    std::uint32_t salt = 0;
    // A failed extraction leaves the stream failed, so a missing first salt leaves both empty, and
    // "running 7" sets salt1 alone.
    if (first >> salt) mark.salt1 = salt;
    if (first >> salt) mark.salt2 = salt;
    if (std::getline(in, line) && line.starts_with("file ")) mark.file = line.substr(5);
    return mark;
}

std::string file_identity(const std::filesystem::path& catalogue) {
    // Links are followed, so the identity is that of the file itself. It is empty when the status
    // cannot be read, which callers must not take for a match.
    auto status = platform::sys::file_status(catalogue.string(), platform::sys::Follow::Links);
    if (!status) return {};
    return std::to_string(status->st_ino) + " " + std::to_string(status->st_size) + " " +
           std::to_string(status->st_mtim.tv_sec) + " " + std::to_string(status->st_mtim.tv_nsec);
}

void write_mark(const std::filesystem::path& catalogue, const std::string& text) {
    auto path = log_mark_path(catalogue).string();
    auto written = platform::file_io::write_file_atomically(path, text);
    if (written) return;
    // A mark left from before would judge this run's log foreign: none is
    // better, it leaves the judgement to SQLite.
    log_mark_logger()->warn("Could not note the catalogue's log in {}: {}", path, written.error().message);
    (void)platform::sys::remove_file(path);
}

} // namespace

std::filesystem::path log_path(const std::filesystem::path& catalogue) { return catalogue.string() + "-wal"; }
std::filesystem::path log_index_path(const std::filesystem::path& catalogue) { return catalogue.string() + "-shm"; }
std::filesystem::path log_mark_path(const std::filesystem::path& catalogue) { return catalogue.string() + "-logmark"; }
std::filesystem::path log_users_path(const std::filesystem::path& catalogue) {
    return catalogue.string() + "-logmark.lock";
}

std::optional<LogHeader> read_log_header(const std::filesystem::path& catalogue) {
    auto bytes = read_prefix(log_path(catalogue), LOG_HEADER_BYTES, 0);
    if (!bytes) return std::nullopt;
    const auto* header = reinterpret_cast<const unsigned char*>(bytes->data());
    // Clearing the lowest bit accepts both forms of the magic, 0x377f0682 and 0x377f0683; that bit
    // only picks the checksum's word order.
    if ((big_endian_at(header) & ~1u) != LOG_MAGIC || !header_checksum_holds(header)) return std::nullopt;
    LogHeader parsed{.page_size = big_endian_at(header + 8),
                     .salt1 = big_endian_at(header + 16),
                     .salt2 = big_endian_at(header + 20)};
    if (!valid_page_size(parsed.page_size)) return std::nullopt;
    // SQLite reads no frame whose salts differ from the header's.
    if (auto frame = read_prefix(log_path(catalogue), FRAME_HEADER_BYTES + parsed.page_size, LOG_HEADER_BYTES)) {
        const auto* first = reinterpret_cast<const unsigned char*>(frame->data());
        // The frame header keeps its salts at bytes 8 and 12. After a restart the file can still
        // hold frames of the previous round, whose old salts make this false.
        parsed.has_frames = big_endian_at(first + 8) == parsed.salt1 && big_endian_at(first + 12) == parsed.salt2;
    }
    return parsed;
}

LogOwner judge_log(const std::filesystem::path& catalogue, std::uint32_t catalogue_page_size) {
    auto header = read_log_header(catalogue);
    if (!header || !header->has_frames) return LogOwner::NoFrames;
    // A page size of 0 means the caller has none to compare, and the check is skipped.
    if (catalogue_page_size != 0 && header->page_size != catalogue_page_size) return LogOwner::Foreign;
    auto mark = read_mark(catalogue);
    if (!mark) return LogOwner::Unknown;
    if (mark->sealed) {
        // A log sealed without frames has no salts in its mark, and an empty optional never equals
        // a value, so frames that turn up later are Foreign.
        bool same = mark->salt1 == header->salt1 && mark->salt2 == header->salt2;
        return same ? LogOwner::Ours : LogOwner::Foreign;
    }
    // The first salt goes up by one at each restart, so the distance from the mark counts
    // restarts: mark 4294967295 and header 5 differ by 6, which is Ours, while mark 5 and header 4
    // differ by 4294967295, which is Foreign.
    if (!mark->salt1) return LogOwner::Unknown;
    // Unsigned: a first salt that wrapped past the largest value still counts.
    return header->salt1 - *mark->salt1 < RESTARTS_BETWEEN_MARKS ? LogOwner::Ours : LogOwner::Foreign;
}

void mark_log_running(const std::filesystem::path& catalogue) {
    // Only the first salt is noted, since SQLite picks the second afresh at each restart. With no
    // valid header the mark is a bare "running", which judge_log() answers with Unknown.
    auto header = read_log_header(catalogue);
    write_mark(catalogue, header ? "running " + std::to_string(header->salt1) + "\n" : "running\n");
}

void mark_log_sealed(const std::filesystem::path& catalogue) {
    auto header = read_log_header(catalogue);
    bool copied = header && header->has_frames;
    std::string text =
        copied ? "sealed " + std::to_string(header->salt1) + " " + std::to_string(header->salt2) : "sealed";
    // The catalogue must not be written after this point: a new size or modification time would
    // make unchanged_since_seal() answer false.
    auto file = file_identity(catalogue);
    if (!file.empty()) text += "\nfile " + file;
    write_mark(catalogue, text + "\n");
}

bool unchanged_since_seal(const std::filesystem::path& catalogue) {
    auto mark = read_mark(catalogue);
    // An empty identity is turned down here because file_identity() also returns an empty string
    // on failure, and the two would compare equal below.
    if (!mark || !mark->sealed || mark->file.empty()) return false;
    auto owner = judge_log(catalogue, 0);
    return (owner == LogOwner::NoFrames || owner == LogOwner::Ours) && mark->file == file_identity(catalogue);
}

} // namespace quillmoor::persistence::store
