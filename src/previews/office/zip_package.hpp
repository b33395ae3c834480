#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys.hpp"

struct archive;

// The members of a ZIP package (an office document) read through libarchive.
// Each pass over the package reads the file through its own offset, so
// members can be streamed one after the other or side by side.
namespace quillmoor::previews::office {

// Decompressed bytes any one member may yield before its reading fails: a
// small package that inflates without end (a ZIP bomb) cannot exhaust memory
// or time, since members are streamed and never held whole past this.
inline constexpr std::uint64_t DEFAULT_MEMBER_LIMIT = std::uint64_t{1} << 30;

struct ArchiveCloser {
    void operator()(archive* a) const;
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

struct PassSource;

// One member's decompressed content, read in chunks.
class ZipMember {
public:
    ZipMember(ArchivePtr archive, std::unique_ptr<PassSource> source, std::string name, std::uint64_t limit);
    // A member read from a pass someone else holds, valid while it stands there.
    ZipMember(archive* borrowed, std::string name, std::uint64_t limit);
    ZipMember(ZipMember&&) noexcept;
    ZipMember& operator=(ZipMember&&) noexcept;
    ~ZipMember();

    // The next piece of content; empty at the end; libarchive's message on failure.
    std::expected<std::string_view, std::string> next_chunk();
    // The rest of the content as one buffer.
    std::expected<std::string, std::string> read_all();

private:
    std::unique_ptr<PassSource> m_source;
    ArchivePtr m_archive;
    archive* m_reading; // m_archive's, or the borrowed one
    std::string m_name;
    std::uint64_t m_limit;
    std::uint64_t m_read = 0;
    std::string m_buffer;
};

class ZipPackage {
public:
    // Takes an open file; fails with libarchive's message when it is no ZIP archive.
    static std::expected<ZipPackage, std::string> open(platform::sys::Fd file);

    // The names of every member in archive order; unreadable entries are left out.
    std::expected<std::vector<std::string>, std::string> member_names() const;

    // The member named exactly `name` (case-sensitive); a failure says why it
    // cannot be read: absent, encrypted, or the archive's own message.
    std::expected<ZipMember, std::string> find(std::string_view name, std::uint64_t limit = DEFAULT_MEMBER_LIMIT) const;

    // Hands each member that `wanted` picks to `visit` in archive order, all
    // in one pass, so reading k members of N costs one reading of the
    // directory rather than k. A member that cannot be read arrives as the
    // reason, as `find` words it. Ends early with the first failure of
    // `visit`, or with `cancelled` once `stop` is requested.
    using MemberVisitor =
        std::function<std::expected<void, std::string>(std::string_view name, std::expected<ZipMember, std::string>)>;
    std::expected<void, std::string> read_members(const std::function<bool(std::string_view)>& wanted,
                                                  const MemberVisitor& visit, std::stop_token stop = {},
                                                  std::uint64_t limit = DEFAULT_MEMBER_LIMIT) const;

    // How many passes over the package have been started, opening included.
    std::uint64_t passes() const { return m_passes; }

private:
    explicit ZipPackage(platform::sys::Fd file, std::int64_t size) : m_file(std::move(file)), m_size(size) {}
    std::expected<std::pair<ArchivePtr, std::unique_ptr<PassSource>>, std::string> start_pass() const;

    platform::sys::Fd m_file;
    std::int64_t m_size;
    mutable std::uint64_t m_passes = 0;
};

// The failure `read_members` ends with when its stop is requested.
inline constexpr std::string_view READ_CANCELLED = "the reading was cancelled";

} // namespace quillmoor::previews::office
