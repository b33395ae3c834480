#pragma once

#include <optional>
#include <string_view>

namespace quillmoor::archives {

// The archive kinds whose members the catalogue can hold, told by name only.
// Not being an archive is an empty optional, never a seventh kind.
enum class ArchiveFormat { Zip, Tar, TarGz, TarBz2, TarXz, SevenZ };

// The kind of a bare extension (no dot), compared lower-cased: zip, tar, tgz,
// tbz2, txz and 7z; a lone gz, bz2 or xz is not an archive.
std::optional<ArchiveFormat> archive_format_from_extension(std::string_view extension);

// The kind named by the path's last component: the compound suffixes first
// (".tar.gz", ".tgz", ".tar.bz2", ".tbz2", ".tar.xz", ".txz", also as a whole
// name), then the extension. None for a name that is not valid UTF-8.
std::optional<ArchiveFormat> archive_format_from_path(std::string_view path);

// True for the four kinds that are a tar stream behind an optional filter.
bool is_tar_kind(ArchiveFormat format);

} // namespace quillmoor::archives
