/*
 * Reads the members of an archive through libarchive, with a separate decoder for zip members in
 * Deflate64. A caller opens the file, asks for the next entry and then reads that entry's data, in
 * that order, because the data calls work on the entry last returned. The reader owns both the
 * libarchive handle and the file descriptor beneath it. Failures reported by libarchive are sorted
 * into password or damage by their message text.
 */
#include "archives/archive_reader.hpp"

#include <array>
#include <cerrno>

#include <archive.h>
#include <archive_entry.h>

#include "archives/deflate64_member.hpp"
#include "platform/file_io.hpp"
#include "platform/sys_at.hpp"
#include "support/utf8.hpp"

namespace quillmoor::archives {

namespace {

constexpr std::size_t READ_BLOCK_BYTES = 64 * 1024;

void enable_kind(archive* a, ArchiveFormat format) {
    switch (format) {
    case ArchiveFormat::Zip: archive_read_support_format_zip_seekable(a); return;
    case ArchiveFormat::SevenZ: archive_read_support_format_7zip(a); return;
    case ArchiveFormat::Tar: break;
    case ArchiveFormat::TarGz: archive_read_support_filter_gzip(a); break;
    case ArchiveFormat::TarBz2: archive_read_support_filter_bzip2(a); break;
    case ArchiveFormat::TarXz: archive_read_support_filter_xz(a); break;
    }
    archive_read_support_format_tar(a);
}

// The readers say "encrypted", "passphrase" or "password" when a password is
// what is missing; everything else they refuse is damage.
bool mentions_password(std::string_view text) {
    // The search is case-sensitive, hence both spellings of each word.
    for (std::string_view word : {"password", "Password", "passphrase", "Passphrase", "encrypted", "Encrypted"})
        if (text.find(word) != std::string_view::npos) return true;
    return false;
}

// libarchive may have no message to give, and a std::string must not be built from a null pointer.
ArchiveError classify(archive* a) {
    const char* text = archive_error_string(a);
    std::string detail = text ? text : "unknown read error";
    if (mentions_password(detail)) return ArchiveError::password_protected();
    return ArchiveError::corrupted(std::move(detail));
}

// libarchive reports data that no enabled format recognises with EILSEQ on Linux.
bool is_unrecognised_data(archive* a) { return archive_errno(a) == EILSEQ; }

// A zip of no members is its 22-byte end record alone (and the comment it
// may carry): what Info-ZIP and Python write for an empty archive. The
// seekable reader finds no central directory in it and refuses it as
// unrecognised data.
bool is_empty_zip(int fd) {
    constexpr std::size_t END_RECORD_BYTES = 22;
    auto info = platform::sys::stat_fd(fd);
    if (!info || info->st_size < static_cast<off_t>(END_RECORD_BYTES)) return false;
    std::array<char, END_RECORD_BYTES> record{};
    auto got = platform::file_io::read_at(fd, record.data(), record.size(), 0);
    if (!got || *got != record.size() || std::string_view(record.data(), 4) != "PK\x05\x06") return false;
    // Disk numbers, both member counts, the directory's size and offset.
    for (std::size_t i = 4; i < 20; ++i)
        if (record[i] != 0) return false;
    // The comment's length is stored low byte first: bytes 0x2C and 0x01 make 300, so the file
    // must be exactly 322 bytes long. Any other size means there is data the record does not
    // account for.
    auto comment_bytes = static_cast<unsigned char>(record[20]) | static_cast<unsigned char>(record[21]) << 8;
    return info->st_size == static_cast<off_t>(END_RECORD_BYTES + comment_bytes);
}

} // namespace

ArchiveReader::ArchiveReader(archive* handle, platform::sys::Fd file, ArchiveFormat format)
    : m_archive(handle), m_file(std::move(file)), m_format(format) {}

ArchiveReader::ArchiveReader(ArchiveReader&& other) noexcept
    : m_archive(other.m_archive), m_file(std::move(other.m_file)), m_format(other.m_format), m_entry(other.m_entry),
      m_at_end(other.m_at_end) {
    // Leaves a single owner of the handle; otherwise both destructors would free it.
    other.m_archive = nullptr;
}

ArchiveReader::~ArchiveReader() {
    // The handle reads through the descriptor in `m_file`. This body runs before the members are
    // destroyed, so the handle goes first.
    if (m_archive) archive_read_free(m_archive);
}

ArchiveResult<ArchiveReader> ArchiveReader::open(const std::string& path, ArchiveFormat format, NonTarData non_tar) {
    auto file = TRY_IO(platform::sys::open_for_reading(path));
    archive* a = archive_read_new();
    enable_kind(a, format);
    // From here the reader owns the handle, so every return below, failures included, frees it.
    ArchiveReader reader(a, std::move(file), format);
    if (archive_read_open_fd(a, reader.m_file.get(), READ_BLOCK_BYTES) == ARCHIVE_OK) return reader;
    // Unrecognised data counts as an archive of no members in two cases: a tar kind whose caller
    // asked for that, and a zip that is nothing but its end record. Other refusals go to
    // classify().
    bool lists_empty = is_unrecognised_data(a) && ((is_tar_kind(format) && non_tar == NonTarData::ListsEmpty) ||
                                                   (format == ArchiveFormat::Zip && is_empty_zip(reader.m_file.get())));
    if (lists_empty) {
        // Makes next_entry() answer nullptr at once, without asking a handle whose opening failed.
        reader.m_at_end = true;
        return reader;
    }
    return std::unexpected(classify(a));
}

// Once the end is reached `m_at_end` stays set, so further calls return nullptr without touching
// libarchive. Clearing `m_entry` there also keeps refused_deflate64() from answering true for a
// member already passed.
ArchiveResult<archive_entry*> ArchiveReader::next_entry() {
    while (!m_at_end) {
        archive_entry* entry = nullptr;
        int status = archive_read_next_header(m_archive, &entry);
        // A warning still comes with a usable entry, so it is treated like success.
        if (status == ARCHIVE_OK || status == ARCHIVE_WARN) return m_entry = entry;
        if (status == ARCHIVE_EOF) break;
        // ARCHIVE_FAILED concerns this one entry and leaves the handle usable, so a zip can go on
        // to the next header. A fatal status falls through to the error below.
        if (status == ARCHIVE_FAILED && m_format == ArchiveFormat::Zip) continue;
        return std::unexpected(classify(m_archive));
    }
    m_at_end = true;
    m_entry = nullptr;
    return nullptr;
}

ArchiveResult<void>
ArchiveReader::read_data(const std::function<ArchiveResult<void>(std::span<const std::byte>)>& sink) {
    std::array<std::byte, READ_BLOCK_BYTES> buffer;
    // `delivered` turns true once a block has reached the sink. The Deflate64 decoder starts the
    // member from its beginning, so switching to it later would hand the sink the same bytes
    // twice.
    for (bool delivered = false;; delivered = true) {
        la_ssize_t n = archive_read_data(m_archive, buffer.data(), buffer.size());
        if (n == 0) return {};
        if (n < 0 && !delivered && refused_deflate64()) return read_deflate64_data(sink);
        if (n < 0) return std::unexpected(classify(m_archive));
        TRY(sink(std::span<const std::byte>(buffer.data(), static_cast<std::size_t>(n))));
    }
}

// libarchive names the method it lacks: "Unsupported ZIP compression method (9: deflation-64-bit)".
bool ArchiveReader::refused_deflate64() const {
    // The check rests on the wording of libarchive's message, and it needs a current entry because
    // the decoder is given that entry's name.
    const char* text = archive_error_string(m_archive);
    return m_format == ArchiveFormat::Zip && m_entry && text &&
           std::string_view(text).find("compression method (9:") != std::string_view::npos;
}

ArchiveResult<void>
ArchiveReader::read_deflate64_data(const std::function<ArchiveResult<void>(std::span<const std::byte>)>& sink) const {
    // The decoder gets the file descriptor and the member's name instead of data from libarchive.
    // A size the entry does not carry is passed as 0.
    auto path = entry_path_text(m_entry);
    if (!path) return std::unexpected(ArchiveError::corrupted("a Deflate64 member has no name"));
    auto size = archive_entry_size_is_set(m_entry) ? static_cast<std::uint64_t>(archive_entry_size(m_entry)) : 0;
    return read_deflate64_member(m_file.get(), *path, size, sink);
}

ArchiveError ArchiveReader::current_error() const { return classify(m_archive); }

// The texts libarchive returns belong to the entry, so the result is a string of its own that
// outlives the next header call.
std::optional<std::string> entry_path_text(archive_entry* entry) {
    if (const char* utf8 = archive_entry_pathname_utf8(entry)) return support::utf8::to_valid_utf8(utf8);
    if (const char* raw = archive_entry_pathname(entry)) return support::utf8::to_valid_utf8(raw);
    return std::nullopt;
}

bool entry_is_directory(archive_entry* entry) { return archive_entry_filetype(entry) == AE_IFDIR; }

// Looks at the flag for the member's data, which libarchive keeps apart from the one for encrypted
// metadata.
bool entry_is_encrypted(archive_entry* entry) { return archive_entry_is_data_encrypted(entry) != 0; }

} // namespace quillmoor::archives
