#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "archives/archive_error.hpp"
#include "archives/archive_format.hpp"
#include "platform/sys.hpp"

struct archive;
struct archive_entry;

namespace quillmoor::archives {

// What a tar kind makes of data that is not a tar stream at all.
enum class NonTarData { ListsEmpty, IsCorrupted };

// One archive file opened for reading with only its kind's format and filter
// enabled, so a file never decodes as a kind its name does not claim.
class ArchiveReader {
public:
    // Opens `path` (Io when it cannot be opened) and starts the reader on it.
    static ArchiveResult<ArchiveReader> open(const std::string& path, ArchiveFormat format,
                                             NonTarData non_tar = NonTarData::IsCorrupted);
    ~ArchiveReader();
    ArchiveReader(ArchiveReader&& other) noexcept;
    ArchiveReader& operator=(ArchiveReader&&) = delete;
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // The next member, or nullptr past the last. The entry stays valid until the next call.
    // Zip entries that cannot be opened are passed over; any other read failure is an error.
    ArchiveResult<archive_entry*> next_entry();

    // Hands the current member's data to `sink` in order, holes filled with zeros.
    // Zip members in Deflate64, which libarchive refuses, are decoded by our own inflater.
    ArchiveResult<void> read_data(const std::function<ArchiveResult<void>(std::span<const std::byte>)>& sink);

    // True when the last read failed because the current zip member is in Deflate64.
    bool refused_deflate64() const;
    // Decodes the current zip member, which is in Deflate64, into `sink`, CRC-checked.
    ArchiveResult<void>
    read_deflate64_data(const std::function<ArchiveResult<void>(std::span<const std::byte>)>& sink) const;

    // The libarchive handle, for copying members to disk.
    archive* handle() const { return m_archive; }
    ArchiveFormat format() const { return m_format; }

    // The error the reader reports now, classified.
    ArchiveError current_error() const;

private:
    ArchiveReader(archive* handle, platform::sys::Fd file, ArchiveFormat format);

    archive* m_archive;
    platform::sys::Fd m_file;
    ArchiveFormat m_format;
    archive_entry* m_entry = nullptr;
    bool m_at_end = false;
};

// The member's path as UTF-8 text: the reader's UTF-8 form, else its raw
// bytes with invalid sequences replaced by U+FFFD; none when it has no path.
std::optional<std::string> entry_path_text(archive_entry* entry);

// True when the entry is a folder.
bool entry_is_directory(archive_entry* entry);

// True when the entry's data is encrypted.
bool entry_is_encrypted(archive_entry* entry);

} // namespace quillmoor::archives
