/*
 * Tells an archive's kind from its name alone, without opening the file. A path is cut to its last
 * component, lower-cased and tried against the compound suffixes, and then its extension goes
 * through the same lookup that bare extensions use.
 */
#include "archives/archive_format.hpp"

#include <array>
#include <string>
#include <utility>

#include "archives/member_names.hpp"
#include "support/utf8.hpp"

namespace quillmoor::archives {

namespace {

// These need a table of their own because the extension of "a.tar.gz" is just "gz", which the
// extension table does not hold.
constexpr std::array<std::pair<std::string_view, ArchiveFormat>, 6> COMPOUND_SUFFIXES{{
    {".tar.gz", ArchiveFormat::TarGz},
    {".tgz", ArchiveFormat::TarGz},
    {".tar.bz2", ArchiveFormat::TarBz2},
    {".tbz2", ArchiveFormat::TarBz2},
    {".tar.xz", ArchiveFormat::TarXz},
    {".txz", ArchiveFormat::TarXz},
}};

constexpr std::array<std::pair<std::string_view, ArchiveFormat>, 6> EXTENSIONS{{
    {"zip", ArchiveFormat::Zip},
    {"tar", ArchiveFormat::Tar},
    {"tgz", ArchiveFormat::TarGz},
    {"tbz2", ArchiveFormat::TarBz2},
    {"txz", ArchiveFormat::TarXz},
    {"7z", ArchiveFormat::SevenZ},
}};

} // namespace

// The text must come without its dot: "ZIP" is found as "zip", but ".zip" matches no entry.
std::optional<ArchiveFormat> archive_format_from_extension(std::string_view extension) {
    std::string lower = support::utf8::to_lower_utf8(extension);
    for (const auto& [known, format] : EXTENSIONS)
        if (lower == known) return format;
    return std::nullopt;
}

// "Backup.TAR.GZ" becomes "backup.tar.gz" and matches the first suffix, so it is TarGz before its
// extension is looked at.
std::optional<ArchiveFormat> archive_format_from_path(std::string_view path) {
    auto name = member_name(path);
    if (!name || !support::utf8::is_valid_utf8(*name)) return std::nullopt;
    std::string lower = support::utf8::to_lower_utf8(*name);
    for (const auto& [suffix, format] : COMPOUND_SUFFIXES)
        if (lower.ends_with(suffix)) return format;
    auto extension = name_extension(*name);
    if (!extension || extension->empty()) return std::nullopt;
    return archive_format_from_extension(*extension);
}

bool is_tar_kind(ArchiveFormat format) {
    return format == ArchiveFormat::Tar || format == ArchiveFormat::TarGz || format == ArchiveFormat::TarBz2 ||
           format == ArchiveFormat::TarXz;
}

} // namespace quillmoor::archives
