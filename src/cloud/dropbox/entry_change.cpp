#include <limits>

#include "cloud/dropbox/mime.hpp"
#include "cloud/dropbox/records.hpp"
#include "cloud/rfc3339.hpp"
#include "support/utf8.hpp"

namespace quillmoor::cloud::dropbox_api {

namespace {

template <class M> std::string entry_path(const M& m) {
    if (m.path_display) return *m.path_display;
    if (m.path_lower) return *m.path_lower;
    return "/" + m.name;
}

std::int64_t clamp_size(std::uint64_t size) {
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(size > largest ? largest : size);
}

} // namespace

models::change_item::ChangeItem DropboxEntry::to_change_item() const {
    models::change_item::ChangeItem item;
    if (const auto* file = std::get_if<DropboxFileMetadata>(&metadata)) {
        item.remote_id = file->id;
        item.name = file->name;
        item.path = entry_path(*file);
        item.mime_type = guess_mime_type(file->name);
        item.size = clamp_size(file->size);
        item.modified_at = parse_rfc3339(file->client_modified);
    } else if (const auto* folder = std::get_if<DropboxFolderMetadata>(&metadata)) {
        item.remote_id = folder->id;
        item.name = folder->name;
        item.path = entry_path(*folder);
        item.is_folder = true;
    } else {
        const auto& deleted = std::get<DropboxDeletedMetadata>(metadata);
        item.path = entry_path(deleted);
        item.remote_id = support::utf8::to_lower_utf8(item.path);
        item.name = deleted.name;
        item.deleted = true;
    }
    return item;
}

} // namespace quillmoor::cloud::dropbox_api
