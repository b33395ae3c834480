/*
 * Turns one Dropbox entry into the change item the rest of the program works with. Both ways of
 * reading a page meet here: a decoded record is first reduced to plain fields, while a caller that
 * already has the fields passes them in directly, so the two give the same change for the same
 * entry.
 */
#include <limits>

#include "cloud/dropbox/mime.hpp"
#include "cloud/dropbox/records.hpp"
#include "cloud/rfc3339.hpp"
#include "support/utf8.hpp"

namespace quillmoor::cloud::dropbox_api {

namespace {

// path_display is optional: without it the lower-cased path gets the
// entry's own cased name back as its last component, which the lower-cased
// path names case-blind (as Dropbox compares).
std::string entry_path(const EntryFields& entry) {
    // In order of preference: the display path as it stands, then the lower-cased path with its
    // last component recased, and with neither path the name placed in the root.
    if (entry.path_display) return std::string(*entry.path_display);
    if (!entry.path_lower) return "/" + std::string(entry.name);
    std::string_view lower = *entry.path_lower;
    auto slash = lower.rfind('/');
    // Recasing happens only when the lower-cased name equals the last component: "Report.PDF" with
    // "/docs/report.pdf" gives "/docs/Report.PDF". On any mismatch, or a name that is not valid
    // UTF-8, the lower-cased path is kept whole.
    if (slash == std::string_view::npos || !support::utf8::is_valid_utf8(entry.name) ||
        support::utf8::to_lower_utf8(entry.name) != lower.substr(slash + 1))
        return std::string(lower);
    return std::string(lower.substr(0, slash + 1)) + std::string(entry.name);
}

// Sizes arrive unsigned but are stored signed. Anything above 9223372036854775807 is held at that
// value, where a plain cast would turn it negative.
std::int64_t clamp_size(std::uint64_t size) {
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(size > largest ? largest : size);
}

template <class M> EntryFields common_fields(const M& m, EntryFields::Kind kind) {
    EntryFields fields;
    fields.kind = kind;
    fields.name = m.name;
    if (m.path_lower) fields.path_lower = *m.path_lower;
    if (m.path_display) fields.path_display = *m.path_display;
    return fields;
}

EntryFields fields_of(const DropboxEntry& entry) {
    if (const auto* file = std::get_if<DropboxFileMetadata>(&entry.metadata)) {
        EntryFields fields = common_fields(*file, EntryFields::Kind::File);
        fields.id = file->id;
        fields.size = file->size;
        fields.client_modified = file->client_modified;
        fields.server_modified = file->server_modified;
        return fields;
    }
    if (const auto* folder = std::get_if<DropboxFolderMetadata>(&entry.metadata)) {
        EntryFields fields = common_fields(*folder, EntryFields::Kind::Folder);
        fields.id = folder->id;
        return fields;
    }
    // Reached only when the record is neither file nor folder. std::get throws if it is not a
    // deleted one either, so a new kind of record needs its own branch above.
    return common_fields(std::get<DropboxDeletedMetadata>(entry.metadata), EntryFields::Kind::Deleted);
}

} // namespace

models::change_item::ChangeItem change_of(const EntryFields& entry) {
    models::change_item::ChangeItem item;
    item.name = entry.name;
    // Set before the switch because the deleted case derives its id from this path.
    item.path = entry_path(entry);
    switch (entry.kind) {
    case EntryFields::Kind::File:
        item.remote_id = entry.id;
        item.mime_type = guess_mime_type(entry.name);
        item.size = clamp_size(entry.size);
        item.modified_at = parse_rfc3339(entry.client_modified);
        break;
    case EntryFields::Kind::Folder:
        item.remote_id = entry.id;
        item.is_folder = true;
        break;
    case EntryFields::Kind::Deleted:
        // A deleted entry brings no id, so its lower-cased path takes that place: "/Docs/A.txt"
        // becomes "/docs/a.txt". case_blind marks the item accordingly.
        item.remote_id = support::utf8::to_lower_utf8(item.path);
        item.deleted = true;
        item.case_blind = true;
        break;
    }
    return item;
}

models::change_item::ChangeItem DropboxEntry::to_change_item() const { return change_of(fields_of(*this)); }

} // namespace quillmoor::cloud::dropbox_api
