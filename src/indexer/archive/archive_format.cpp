/*
 * Tells an archive by the end of its file name alone, without opening the file. The last path
 * component is checked, lower-cased and compared with a fixed table, and the first match wins.
 */
#include "indexer/archive/archive_format.hpp"

#include <array>
#include <utility>

#include "indexer/walker/entries.hpp"
#include "support/utf8.hpp"

namespace quillmoor::indexer::archive {

namespace {

// Longest suffixes first, so ".tar.gz" is not taken for ".gz".
constexpr std::array<std::pair<std::string_view, ArchiveFormat>, 9> SUFFIXES{{
    {".tar.gz", ArchiveFormat::TarGz},
    {".tar.bz2", ArchiveFormat::TarBz2},
    {".tar.xz", ArchiveFormat::TarXz},
    {".tgz", ArchiveFormat::TarGz},
    {".tbz2", ArchiveFormat::TarBz2},
    {".txz", ArchiveFormat::TarXz},
    {".zip", ArchiveFormat::Zip},
    {".tar", ArchiveFormat::Tar},
    {".7z", ArchiveFormat::SevenZip},
}};

} // namespace

std::optional<ArchiveFormat> archive_format_from_path(std::string_view path) {
    std::string_view name = walker::last_component(path);
    if (name.empty() || !support::utf8::is_valid_utf8(name)) return std::nullopt;
    std::string lower = support::utf8::to_lower_utf8(name);
    // The name must be longer than the suffix, so "Backup.TAR.GZ" is TarGz while a file called
    // just ".zip" is no archive.
    for (const auto& [suffix, format] : SUFFIXES)
        if (lower.size() > suffix.size() && lower.ends_with(suffix)) return format;
    return std::nullopt;
}

} // namespace quillmoor::indexer::archive
