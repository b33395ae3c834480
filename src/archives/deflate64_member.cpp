/*
 * Decodes one zip member stored with Deflate64. The member's location record says where its
 * compressed bytes lie, a small reader feeds that range of the file to the decoder block by block,
 * and each decoded block is added to a running CRC-32 before it goes on to the caller's sink. Size
 * and checksum can be judged only once the stream has ended.
 */
#include "archives/deflate64_member.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>
#include <zlib.h>

#include "archives/zip_member_location.hpp"
#include "platform/file_io.hpp"

namespace quillmoor::archives {

namespace {

constexpr std::size_t MEMBER_READ_BYTES = 64 * 1024;

// Hands out the member's compressed range of the file in blocks, then an empty span.
class MemberRange {
public:
    MemberRange(int fd, std::uint64_t offset, std::uint64_t size) : m_fd(fd), m_next(offset), m_left(size) {}

    // The span points into m_buffer, so the next call overwrites the bytes handed out by the last
    // one.
    ArchiveResult<std::span<const std::byte>> next() {
        if (m_left == 0) return std::span<const std::byte>();
        // With full reads, a range of 150,000 bytes is asked for as 65,536, 65,536 and 18,928; a
        // short read only moves m_next and m_left by less.
        auto want = static_cast<std::size_t>(std::min<std::uint64_t>(m_left, m_buffer.size()));
        std::size_t n = TRY_IO(platform::file_io::read_at(m_fd, reinterpret_cast<char*>(m_buffer.data()), want,
                                                          static_cast<std::int64_t>(m_next)));
        // Bytes are still owed here, and passing on an empty span would look like the regular end
        // of the input.
        if (n == 0) return std::unexpected(ArchiveError::corrupted("the archive ends inside a member"));
        m_next += n;
        m_left -= n;
        return std::span<const std::byte>(m_buffer.data(), n);
    }

private:
    int m_fd;
    std::uint64_t m_next;
    std::uint64_t m_left;
    std::vector<std::byte> m_buffer = std::vector<std::byte>(MEMBER_READ_BYTES);
};

} // namespace

ArchiveResult<void> read_deflate64_member(int fd, std::string_view member_path, std::uint64_t uncompressed_size,
                                          const InflatedSink& sink) {
    auto location = TRY(locate_zip_member(fd, member_path, uncompressed_size, ZIP_METHOD_DEFLATE64));
    MemberRange range(fd, location.data_offset, location.compressed_size);
    uLong crc = crc32(0L, Z_NULL, 0);
    auto produced = TRY(inflate_deflate64([&] { return range.next(); },
                                          [&](std::span<const std::byte> block) -> ArchiveResult<void> {
                                              crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()),
                                                          static_cast<uInt>(block.size()));
                                              return sink(block);
                                          },
                                          location.uncompressed_size));
    // The recorded size was also the decoder's output limit, so a longer stream has already failed
    // there and only a shorter one is left to catch.
    if (produced != location.uncompressed_size)
        return std::unexpected(
            ArchiveError::corrupted(fmt::format("{} is shorter than its recorded size", member_path)));
    if (crc != location.crc32)
        return std::unexpected(ArchiveError::corrupted(fmt::format("{} fails its CRC check", member_path)));
    return {};
}

} // namespace quillmoor::archives
