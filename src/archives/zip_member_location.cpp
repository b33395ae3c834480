/*
 * Finds where a zip member's stored bytes begin by reading the archive's own records through a
 * file descriptor. The path runs backwards: the end record near the end of the file gives the
 * central directory, whose entries are walked until one matches, and that entry leads to the local
 * header in front of the data. Offsets and lengths come from the file, so they are checked with
 * inside_file before they are followed. Records that do not fit end the search as Corrupted.
 */
#include "archives/zip_member_location.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "platform/file_io.hpp"
#include "support/utf8.hpp"

namespace quillmoor::archives {

namespace {

namespace file_io = platform::file_io;

// Signatures as little-endian numbers: 0x06054b50 is stored as the bytes 50 4b 05 06, "PK" and two
// more.
constexpr std::uint32_t END_RECORD_SIGNATURE = 0x06054b50;
constexpr std::uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064b50;
constexpr std::uint32_t ZIP64_END_RECORD_SIGNATURE = 0x06064b50;
constexpr std::uint32_t CENTRAL_ENTRY_SIGNATURE = 0x02014b50;
constexpr std::uint32_t LOCAL_HEADER_SIGNATURE = 0x04034b50;
// Sizes of the fixed parts only; names, extra fields and comments follow them with lengths of
// their own.
constexpr std::size_t END_RECORD_BYTES = 22;
constexpr std::size_t ZIP64_LOCATOR_BYTES = 20;
constexpr std::size_t ZIP64_END_RECORD_BYTES = 56;
constexpr std::size_t CENTRAL_ENTRY_BYTES = 46;
constexpr std::size_t LOCAL_HEADER_BYTES = 30;
constexpr std::size_t MAX_COMMENT_BYTES = 0xFFFF;
constexpr std::uint16_t ZIP64_EXTRA_ID = 0x0001;
// A field holding its mark means that the real value did not fit and is in a zip64 record.
constexpr std::uint32_t ZIP64_MARK_32 = 0xFFFFFFFF;
constexpr std::uint16_t ZIP64_MARK_16 = 0xFFFF;

ArchiveError zip_damage(std::string_view why) {
    return ArchiveError::corrupted(fmt::format("Zip directory is damaged: {}", why));
}

// Little-endian fields of a record read into memory.
struct RecordBytes {
    std::string bytes;
    // Does not check bounds: at + width must not exceed bytes.size().
    std::uint64_t field(std::size_t at, std::size_t width) const {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i)
            value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
        return value;
    }
    std::uint16_t u16(std::size_t at) const { return static_cast<std::uint16_t>(field(at, 2)); }
    std::uint32_t u32(std::size_t at) const { return static_cast<std::uint32_t>(field(at, 4)); }
    std::uint64_t u64(std::size_t at) const { return field(at, 8); }
};

// Reads exactly `size` bytes at `offset`, which the caller has checked lie inside the file.
ArchiveResult<RecordBytes> read_record(int fd, std::uint64_t offset, std::size_t size) {
    RecordBytes record{std::string(size, '\0')};
    for (std::size_t done = 0; done < size;) {
        std::size_t n = TRY_IO(
            file_io::read_at(fd, record.bytes.data() + done, size - done, static_cast<std::int64_t>(offset + done)));
        if (n == 0) return std::unexpected(zip_damage("the file ends inside a record"));
        // One read may return fewer bytes than asked for, so the loop goes on from where it
        // stopped.
        done += n;
    }
    return record;
}

// True when [offset, offset + size) lies inside a file of `file_size` bytes.
bool inside_file(std::uint64_t offset, std::uint64_t size, std::uint64_t file_size) {
    // Subtracts instead of adding because offset + size could wrap: 100 plus 2^64 - 50 would give
    // 50 and seem to fit. The first test keeps the subtraction from wrapping in turn.
    return offset <= file_size && size <= file_size - offset;
}

// Values as the file states them; locate_zip_member checks the range before using it.
struct CentralDirectory {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t entries = 0;
};

ArchiveResult<CentralDirectory> read_zip64_end(int fd, std::uint64_t end_record_at, std::uint64_t file_size) {
    // The locator sits directly before the end record; without this test the subtraction below
    // could wrap.
    if (end_record_at < ZIP64_LOCATOR_BYTES) return std::unexpected(zip_damage("no zip64 end record"));
    auto locator = TRY(read_record(fd, end_record_at - ZIP64_LOCATOR_BYTES, ZIP64_LOCATOR_BYTES));
    if (locator.u32(0) != ZIP64_LOCATOR_SIGNATURE) return std::unexpected(zip_damage("no zip64 end record"));
    std::uint64_t at = locator.u64(8);
    if (!inside_file(at, ZIP64_END_RECORD_BYTES, file_size))
        return std::unexpected(zip_damage("the zip64 end record lies outside the file"));
    auto end = TRY(read_record(fd, at, ZIP64_END_RECORD_BYTES));
    if (end.u32(0) != ZIP64_END_RECORD_SIGNATURE) return std::unexpected(zip_damage("no zip64 end record"));
    return CentralDirectory{.offset = end.u64(48), .size = end.u64(40), .entries = end.u64(32)};
}

// The end record is the last signature in the file's final 64 KiB + 22 bytes
// whose comment ends inside the file.
ArchiveResult<CentralDirectory> read_central_directory_position(int fd, std::uint64_t file_size) {
    // Also keeps tail_size - END_RECORD_BYTES below from wrapping.
    if (file_size < END_RECORD_BYTES) return std::unexpected(zip_damage("no end record"));
    std::uint64_t tail_size = std::min<std::uint64_t>(file_size, END_RECORD_BYTES + MAX_COMMENT_BYTES);
    auto tail = TRY(read_record(fd, file_size - tail_size, tail_size));
    // Goes from the last possible position down to 0 inclusive. A 22-byte file starts with `at` at
    // 1 and tests position 0 once.
    for (std::size_t at = tail_size - END_RECORD_BYTES + 1; at-- > 0;) {
        // The comment length is at +20. A signature whose comment would run past the end, such as
        // one occurring by chance inside a comment, is passed over and the search goes on towards
        // the start.
        if (tail.u32(at) != END_RECORD_SIGNATURE || at + END_RECORD_BYTES + tail.u16(at + 20) > tail_size) continue;
        std::uint64_t end_record_at = file_size - tail_size + at;
        // One marked field is enough to take all three values from the zip64 record.
        if (tail.u16(at + 10) == ZIP64_MARK_16 || tail.u32(at + 12) == ZIP64_MARK_32 ||
            tail.u32(at + 16) == ZIP64_MARK_32)
            return read_zip64_end(fd, end_record_at, file_size);
        return CentralDirectory{.offset = tail.u32(at + 16), .size = tail.u32(at + 12), .entries = tail.u16(at + 10)};
    }
    return std::unexpected(zip_damage("no end record"));
}

// Applies the zip64 extra field: it holds, in this order, those of the
// uncompressed size, compressed size and header offset that the entry marks.
bool apply_zip64_extra(std::string_view extra, ZipMemberLocation& location, std::uint64_t& header_offset) {
    RecordBytes fields{std::string(extra)};
    // The extra data is a row of blocks, each with a 2-byte id, a 2-byte length and that many
    // bytes.
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        std::size_t size = fields.u16(at + 2);
        if (at + 4 + size > extra.size()) return false;
        if (fields.u16(at) == ZIP64_EXTRA_ID) {
            std::size_t next = at + 4, end = at + 4 + size;
            for (std::uint64_t* value : {&location.uncompressed_size, &location.compressed_size, &header_offset}) {
                // Unmarked values take up no room in the block, so `next` stays put. If only the
                // header offset is marked, its 8 bytes come first.
                if (*value != ZIP64_MARK_32) continue;
                if (next + 8 > end) return false;
                *value = fields.u64(next);
                next += 8;
            }
            return true;
        }
        at += 4 + size;
    }
    // An entry without a zip64 block is valid and keeps its 32-bit values.
    return true;
}

struct CentralEntry {
    ZipMemberLocation location;
    std::uint64_t header_offset = 0;
    std::string name;
    std::uint64_t record_bytes = 0;
};

// Reads in two steps because the fixed part holds the lengths of the rest. `directory_end` stands
// in for the file size, so an entry cannot reach into what follows the directory.
ArchiveResult<CentralEntry> read_central_entry(int fd, std::uint64_t at, std::uint64_t directory_end) {
    if (!inside_file(at, CENTRAL_ENTRY_BYTES, directory_end))
        return std::unexpected(zip_damage("an entry runs past the directory"));
    auto fixed = TRY(read_record(fd, at, CENTRAL_ENTRY_BYTES));
    if (fixed.u32(0) != CENTRAL_ENTRY_SIGNATURE) return std::unexpected(zip_damage("an entry has no signature"));
    std::size_t name_bytes = fixed.u16(28), extra_bytes = fixed.u16(30), comment_bytes = fixed.u16(32);
    CentralEntry entry;
    // Counts the comment although it is never read, since the caller steps to the next entry by
    // this length.
    entry.record_bytes = CENTRAL_ENTRY_BYTES + name_bytes + extra_bytes + comment_bytes;
    if (!inside_file(at, entry.record_bytes, directory_end))
        return std::unexpected(zip_damage("an entry runs past the directory"));
    auto variable = TRY(read_record(fd, at + CENTRAL_ENTRY_BYTES, name_bytes + extra_bytes));
    entry.name = variable.bytes.substr(0, name_bytes);
    entry.location = {.method = fixed.u16(10),
                      .crc32 = fixed.u32(16),
                      .compressed_size = fixed.u32(20),
                      .uncompressed_size = fixed.u32(24)};
    entry.header_offset = fixed.u32(42);
    // The sizes and offset are final only after this call; on failure they may be half replaced,
    // and the entry is dropped.
    if (!apply_zip64_extra(std::string_view(variable.bytes).substr(name_bytes), entry.location, entry.header_offset))
        return std::unexpected(zip_damage("an entry's zip64 field is short"));
    return entry;
}

// The member's data follows its local header, whose name and extra field may
// differ in length from the directory's copy.
ArchiveResult<std::uint64_t> member_data_offset(int fd, const CentralEntry& entry, std::uint64_t data_end) {
    if (!inside_file(entry.header_offset, LOCAL_HEADER_BYTES, data_end))
        return std::unexpected(zip_damage("a member's header lies outside the file"));
    auto header = TRY(read_record(fd, entry.header_offset, LOCAL_HEADER_BYTES));
    if (header.u32(0) != LOCAL_HEADER_SIGNATURE)
        return std::unexpected(zip_damage("a member's header has no signature"));
    // With a header at 100, a 5-byte name and 28 extra bytes, the data starts at 163.
    std::uint64_t data = entry.header_offset + LOCAL_HEADER_BYTES + header.u16(26) + header.u16(28);
    // The length comes from the directory entry; the local header's own sizes are not consulted.
    if (!inside_file(data, entry.location.compressed_size, data_end))
        return std::unexpected(zip_damage("a member's data runs past the file"));
    return data;
}

} // namespace

// The name, size and method must all agree, and with several such entries the first in directory
// order wins. The offset is set only on the entry returned.
ArchiveResult<ZipMemberLocation> locate_zip_member(int fd, std::string_view member_path,
                                                   std::uint64_t uncompressed_size, std::uint16_t method) {
    auto status = TRY_IO(platform::sys::stat_fd(fd));
    auto file_size = static_cast<std::uint64_t>(status.st_size);
    auto directory = TRY(read_central_directory_position(fd, file_size));
    // Must come before the sum below, which could otherwise wrap.
    if (!inside_file(directory.offset, directory.size, file_size))
        return std::unexpected(zip_damage("the directory lies outside the file"));
    std::uint64_t directory_end = directory.offset + directory.size;
    std::uint64_t at = directory.offset;
    // A count larger than the directory holds ends in an error from read_central_entry, not in a
    // read beyond it.
    for (std::uint64_t i = 0; i < directory.entries; ++i) {
        auto entry = TRY(read_central_entry(fd, at, directory_end));
        // Advances before the comparison so that `continue` lands on the next entry.
        at += entry.record_bytes;
        if (entry.location.method != method || entry.location.uncompressed_size != uncompressed_size ||
            support::utf8::to_valid_utf8(entry.name) != member_path)
            continue;
        // Member data has to end before the directory begins, hence directory.offset as the limit.
        entry.location.data_offset = TRY(member_data_offset(fd, entry, directory.offset));
        return entry.location;
    }
    return std::unexpected(ArchiveError::corrupted(fmt::format("File not found in archive: {}", member_path)));
}

} // namespace quillmoor::archives
