#pragma once

#include <optional>
#include <string_view>

namespace quillmoor::indexer::archive {

// The archive kinds whose members the catalogue can hold, told by name only.
enum class ArchiveFormat { Zip, Tar, TarGz, TarBz2, TarXz, SevenZip };

// The kind named by the path's last component, compared lower-cased, compound
// suffixes first (".tar.gz", ".tgz", ".tar.bz2", ".tbz2", ".tar.xz", ".txz");
// none for any other name, and for a name that is not valid UTF-8.
std::optional<ArchiveFormat> archive_format_from_path(std::string_view path);

} // namespace quillmoor::indexer::archive
