/*
 * Translates share entries and paths into writes on the catalogue's file and folder rows. Failures
 * of row updates, single deletions and folder inserts end in a log warning, because the share has
 * already changed. Two functions report back instead: the file insert returns an optional id, and
 * the folder-wide deletion returns the error's text.
 */
#include "operations/network_ops/rows.hpp"

#include <array>

#include "operations/network_ops/endpoint.hpp"
#include "operations/network_ops/log.hpp"
#include "persistence/files/share_rows.hpp"
#include "persistence/files/writes.hpp"
#include "persistence/folders/file_deletions.hpp"
#include "persistence/folders/folders.hpp"

namespace quillmoor::operations::network_ops {

namespace {

// Converts to the signed type the persistence calls take; an unknown size stays nullopt rather
// than turning into a number here.
std::optional<std::int64_t> signed_size(const std::optional<std::uint64_t>& size) {
    if (!size) return std::nullopt;
    return static_cast<std::int64_t>(*size);
}

} // namespace

// The share path is passed twice, as the remote id and as the path. An unknown size is stored as
// 0, so 0 does not prove an empty file.
std::optional<std::int64_t> insert_network_file(const persistence::store::Database& db, std::int64_t source_id,
                                                const RemoteEntry& entry) {
    return persistence::files::insert_cloud_file(db, source_id, entry.path, entry.name, entry.path,
                                                 signed_size(entry.size).value_or(0), entry.modified, std::nullopt);
}

// Unlike the insert, an unknown size is handed on as nullopt.
void update_network_index_row(const persistence::store::Database& db, std::int64_t file_id, const RemoteEntry& entry) {
    persistence::files::ShareFileEntry row{entry.name, entry.path, signed_size(entry.size), entry.modified};
    if (auto written = persistence::files::update_share_file_row(db, file_id, row); !written)
        logger()->warn("could not rewrite the row of {}: {}", entry.path, written.error().display());
}

void delete_index_row(const persistence::store::Database& db, std::int64_t file_id) {
    std::array<std::int64_t, 1> ids{file_id};
    if (auto deleted = persistence::files::delete_files_by_ids(db, ids); !deleted)
        logger()->warn("{}", deleted.error());
}

void delete_index_row_by_path(const persistence::store::Database& db, std::int64_t source_id, std::string_view path) {
    if (auto deleted = persistence::files::delete_share_file_row(db, source_id, path); !deleted)
        logger()->warn("could not remove the row of {}: {}", path, deleted.error().display());
}

// The error is returned rather than logged, so delete_network_folder can stop before it removes
// the folder rows.
std::expected<void, std::string> delete_folder_rows(const persistence::store::Database& db, std::int64_t source_id,
                                                    std::string_view folder_path) {
    auto deleted = persistence::folders::delete_files_under_path(db, source_id, folder_path);
    if (!deleted) return std::unexpected(deleted.error().display());
    return {};
}

void insert_network_folder(const persistence::store::Database& db, std::int64_t source_id, std::string_view path) {
    if (auto written = persistence::folders::insert_folder(db, source_id, path, last_name(path)); !written)
        logger()->warn("could not record the folder {}: {}", path, written.error());
}

} // namespace quillmoor::operations::network_ops
