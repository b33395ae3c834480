/*
 * Turns an archive's member headers into ArchiveEntry records in one pass of an ArchiveReader.
 * Each header goes through listed_entry, which drops it when is_listed or member_name refuses it
 * and otherwise fills in the name, lowercase extension, size and time. The list is returned only
 * once the reader reports the end, so an error on the way discards what was gathered.
 */
#include "archives/listing.hpp"

#include <fcntl.h>

#include <archive_entry.h>

#include "archives/archive_format.hpp"
#include "archives/archive_reader.hpp"
#include "archives/member_names.hpp"
#include "support/utf8.hpp"

namespace quillmoor::archives {

namespace {

// The archive file's own modification time stands in for members without one.
std::int64_t fallback_time(const std::string& archive_path) {
    // Follows links, so a link to an archive gives the time of the file it points to.
    auto st = platform::sys::stat_at(AT_FDCWD, archive_path.c_str(), platform::sys::Follow::Links);
    if (!st || st->st_mtim.tv_sec < 0) return 0;
    return st->st_mtim.tv_sec;
}

bool is_listed(ArchiveFormat format, archive_entry* entry, const std::string& path) {
    if (entry_is_directory(entry)) return false;
    switch (format) {
    // A zip folder may show only in its name, so a trailing '/' or '\' counts as one here.
    case ArchiveFormat::Zip: return !entry_is_encrypted(entry) && !path.ends_with('/') && !path.ends_with('\\');
    case ArchiveFormat::SevenZ: return true;
    default: return archive_entry_filetype(entry) != AE_IFLNK;
    }
}

// Tar keeps the header's time as stored; zip and 7z times before 1970 are unusable.
std::int64_t member_time(ArchiveFormat format, archive_entry* entry, std::int64_t fallback) {
    if (!archive_entry_mtime_is_set(entry)) return fallback;
    std::int64_t time = archive_entry_mtime(entry);
    // A stored time of -5 stays -5 for a tar kind and becomes `fallback` for zip or 7z.
    if (time < 0 && !is_tar_kind(format)) return fallback;
    return time;
}

std::optional<ArchiveEntry> listed_entry(ArchiveFormat format, archive_entry* entry, std::int64_t fallback) {
    auto path = entry_path_text(entry);
    if (!path || !is_listed(format, entry, *path)) return std::nullopt;
    auto name = member_name(*path);
    if (!name) return std::nullopt;
    ArchiveEntry listed;
    listed.path = *path;
    // Copied because `name` is a view into `path`, which ends with this call.
    listed.name = std::string(*name);
    if (auto extension = name_extension(*name)) listed.extension = support::utf8::to_lower_utf8(*extension);
    // A header without a size is listed as 0, so 0 alone does not mean an empty member.
    listed.size = archive_entry_size_is_set(entry) ? static_cast<std::uint64_t>(archive_entry_size(entry)) : 0;
    listed.modified_at = member_time(format, entry, fallback);
    return listed;
}

} // namespace

ArchiveResult<std::vector<ArchiveEntry>> list_archive_contents(const std::string& archive_path) {
    auto format = archive_format_from_path(archive_path);
    if (!format) return std::unexpected(ArchiveError::unsupported());
    auto reader = TRY(ArchiveReader::open(archive_path, *format, NonTarData::ListsEmpty));
    std::int64_t fallback = fallback_time(archive_path);
    std::vector<ArchiveEntry> entries;
    for (;;) {
        archive_entry* entry = TRY(reader.next_entry());
        if (!entry) return entries;
        if (auto listed = listed_entry(*format, entry, fallback)) entries.push_back(std::move(*listed));
    }
}

} // namespace quillmoor::archives
