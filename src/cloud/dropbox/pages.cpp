/*
 * Decodes Dropbox's listing and search pages. Each page is first read by a quick pass that pulls
 * the needed members straight from the body; if that pass meets something it does not accept, it
 * gives up and the strict record decoder reads the same body from the start, so the strict decoder
 * has the last word on errors. Listings share one quick reader that builds either entry records or
 * change items. A separate peek finds only the next cursor, so that the following page can be
 * requested early.
 */
#include "cloud/dropbox/pages.hpp"

#include <optional>
#include <utility>

#include "cloud/page_reader.hpp"

namespace quillmoor::cloud::dropbox_api {

namespace {

namespace reader = page_reader;
using reader::Value;

// The members of a listed entry of any kind, as views into the page; which
// of them it needs depends on its ".tag".
struct EntryMembers {
    std::optional<std::string_view> tag;
    std::optional<std::string_view> id;
    std::optional<std::string_view> name;
    std::optional<std::string_view> path_lower;
    std::optional<std::string_view> path_display;
    std::optional<std::uint64_t> size;
    std::optional<std::string_view> client_modified;
    std::optional<std::string_view> server_modified;
};

// Sends one member to its slot. The two paths may be null, which the nullable readers accept;
// members not needed are still passed through skip_checked, whose verdict counts like that of a
// read one.
bool read_entry_member(EntryMembers& m, std::string_view key, Value value, int depth) {
    if (key == ".tag") return reader::read_string_view(value, m.tag);
    if (key == "id") return reader::read_string_view(value, m.id);
    if (key == "name") return reader::read_string_view(value, m.name);
    if (key == "path_lower") return reader::read_nullable_string_view(value, m.path_lower);
    if (key == "path_display") return reader::read_nullable_string_view(value, m.path_display);
    if (key == "size") return reader::read_u64(value, m.size);
    if (key == "client_modified") return reader::read_string_view(value, m.client_modified);
    if (key == "server_modified") return reader::read_string_view(value, m.server_modified);
    return reader::skip_checked(value, depth);
}

// The entry's fields, when it has what the kind its tag names requires.
std::optional<EntryFields> listed_fields(const EntryMembers& m) {
    // Tag and name are required of every kind. The further needs depend on the tag: a file must
    // have id, size and both times, a folder its id, and a deleted entry nothing more.
    if (!m.tag || !m.name) return std::nullopt;
    EntryFields fields;
    fields.name = *m.name;
    fields.path_lower = m.path_lower;
    fields.path_display = m.path_display;
    if (*m.tag == "file" && m.id && m.size && m.client_modified && m.server_modified) {
        fields.kind = EntryFields::Kind::File;
        fields.id = *m.id;
        fields.size = *m.size;
        fields.client_modified = *m.client_modified;
        fields.server_modified = *m.server_modified;
    } else if (*m.tag == "folder" && m.id) {
        fields.kind = EntryFields::Kind::Folder;
        fields.id = *m.id;
    } else if (*m.tag == "deleted") {
        fields.kind = EntryFields::Kind::Deleted;
    } else {
        // An unknown tag, or a known one lacking a required member, gives none, which makes
        // quick_list_page give up the whole page rather than drop the entry.
        return std::nullopt;
    }
    return fields;
}

// Copies the text into a string of its own, as the record outlives the page body that the view
// points into. An absent path stays absent.
std::optional<std::string> owned(const std::optional<std::string_view>& text) {
    if (!text) return std::nullopt;
    return std::string(*text);
}

// The record of a listing's entry.
DropboxEntry entry_of(const EntryFields& f) {
    std::string name(f.name);
    switch (f.kind) {
    case EntryFields::Kind::File:
        return DropboxEntry{DropboxFileMetadata{std::string(f.id), std::move(name), owned(f.path_lower),
                                                owned(f.path_display), f.size, std::string(f.client_modified),
                                                std::string(f.server_modified)}};
    case EntryFields::Kind::Folder:
        return DropboxEntry{
            DropboxFolderMetadata{std::string(f.id), std::move(name), owned(f.path_lower), owned(f.path_display)}};
    // Leaves the switch for the return below, so that the function ends in a return on every
    // route.
    case EntryFields::Kind::Deleted: break;
    }
    return DropboxEntry{DropboxDeletedMetadata{std::move(name), owned(f.path_lower), owned(f.path_display)}};
}

// A listing page whose entries go into `list`, made by `make`, read entry
// by entry; false when the strict records must read it, or when `stop`
// asked to stop between two entries.
template <class T, class Make> bool quick_list_page(const std::string& body, std::vector<T>& list, Make make,
                                                    std::string& cursor, bool& has_more, const std::stop_token& stop) {
    // Optionals, so that a member missing from the page can be told from an empty cursor or a
    // false has_more.
    std::optional<std::string> read_cursor;
    std::optional<bool> read_more;
    auto member = [&](std::string_view key, Value value) {
        if (key == "cursor") return reader::read_string(value, read_cursor);
        if (key == "has_more") return reader::read_bool(value, read_more);
        return reader::skip_checked(value, 1);
    };
    auto entry = [&](Value element) {
        // Checked before each entry, so a long page is abandoned soon after a stop. The caller
        // sees the same false as for an unreadable page and must look at the token to tell them
        // apart.
        if (stop.stop_requested()) return false;
        EntryMembers members;
        // The numbers are nesting depths: members of the root are at 1, an entry's object at 2 and
        // its members at 3.
        bool read = reader::read_object(element, 2, [&members](std::string_view key, Value value) {
            return read_entry_member(members, key, value, 3);
        });
        if (!read) return false;
        auto fields = listed_fields(members);
        if (!fields) return false;
        list.push_back(make(*fields));
        return true;
    };
    // Cursor and has_more are handed out only once the whole page was read and both were present.
    // On failure they are untouched, but `list` may already hold the entries read so far.
    if (!reader::read_split_document(body, "entries", list, member, entry) || !read_cursor || !read_more) return false;
    cursor = std::move(*read_cursor);
    has_more = *read_more;
    return true;
}

// Only the tag is required of a search hit; the other members may be missing or null. The result
// is built aside and moved into `out` at the end, so a failed read leaves `out` as it was.
bool read_search_metadata(Value value, int depth, std::optional<DropboxFileMetadataSearch>& out) {
    DropboxFileMetadataSearch m;
    std::optional<std::string> tag;
    bool read = reader::read_object(value, depth, [&](std::string_view key, Value member) {
        if (key == ".tag") return reader::read_string(member, tag);
        if (key == "name") return reader::read_nullable_string(member, m.name);
        if (key == "id") return reader::read_nullable_string(member, m.id);
        if (key == "path_display") return reader::read_nullable_string(member, m.path_display);
        if (key == "path_lower") return reader::read_nullable_string(member, m.path_lower);
        if (key == "size") return reader::read_nullable_u64(member, m.size);
        if (key == "server_modified") return reader::read_nullable_string(member, m.server_modified);
        return reader::skip_checked(member, depth + 1);
    });
    if (!read || !tag) return false;
    m.tag = std::move(*tag);
    out = std::move(m);
    return true;
}

// {"metadata": {...}} around a match's entry.
bool read_metadata_wrapper(Value value, int depth, std::optional<DropboxFileMetadataSearch>& out) {
    return reader::read_object(value, depth, [&](std::string_view key, Value member) {
        if (key == "metadata") return read_search_metadata(member, depth + 1, out);
        return reader::skip_checked(member, depth + 1);
    });
}

// A null is accepted and leaves `out` empty, like a missing member. An object must carry a tag, or
// the quick pass fails.
bool read_match_type(Value value, int depth, std::optional<MatchTypeTag>& out) {
    if (reader::take_null(value)) return true;
    std::optional<std::string> tag;
    bool read = reader::read_object(value, depth, [&](std::string_view key, Value member) {
        if (key == ".tag") return reader::read_string(member, tag);
        return reader::skip_checked(member, depth + 1);
    });
    if (!read || !tag) return false;
    out = MatchTypeTag{std::move(*tag)};
    return true;
}

bool read_highlight_spans(Value value, int depth, std::optional<std::vector<HighlightSpan>>& out) {
    if (reader::take_null(value)) return true;
    // Set before the array is read, so that an empty array gives an empty list, distinct from the
    // absent one that a null leaves.
    out.emplace();
    return reader::read_array(value, depth, [&](Value element) {
        std::optional<std::string> text;
        std::optional<bool> highlighted;
        bool read = reader::read_object(element, depth + 1, [&](std::string_view key, Value member) {
            if (key == "highlight_str") return reader::read_string(member, text);
            if (key == "is_highlighted") return reader::read_bool(member, highlighted);
            return reader::skip_checked(member, depth + 2);
        });
        // A span needs both its text and its flag; one incomplete span fails the array, and with
        // it the quick reading of the page.
        if (!read || !text || !highlighted) return false;
        out->push_back(HighlightSpan{std::move(*text), *highlighted});
        return true;
    });
}

bool read_matches(Value value, std::vector<SearchMatchV2>& matches) {
    return reader::read_list(value, 1, matches, [&matches](Value element) {
        std::optional<DropboxFileMetadataSearch> metadata;
        SearchMatchV2 match;
        bool read = reader::read_object(element, 2, [&](std::string_view key, Value member) {
            if (key == "metadata") return read_metadata_wrapper(member, 3, metadata);
            if (key == "match_type") return read_match_type(member, 3, match.match_type);
            if (key == "highlight_spans") return read_highlight_spans(member, 3, match.highlight_spans);
            return reader::skip_checked(member, 3);
        });
        // A match without metadata cannot be mapped later, so it fails the page; match type and
        // highlight spans may be absent.
        if (!read || !metadata) return false;
        match.metadata.metadata = std::move(*metadata);
        matches.push_back(std::move(match));
        return true;
    });
}

std::optional<SearchV2Response> quick_search_page(const std::string& body) {
    SearchV2Response page;
    bool has_matches = false;
    std::optional<bool> has_more;
    bool read = reader::read_document(body, [&](std::string_view key, Value value) {
        // Assigns and returns at once: the flag records that "matches" was present and readable,
        // which an empty list could not show by itself.
        if (key == "matches") return has_matches = read_matches(value, page.matches);
        if (key == "has_more") return reader::read_bool(value, has_more);
        if (key == "cursor") return reader::read_nullable_string(value, page.cursor);
        return reader::skip_checked(value, 1);
    });
    // "matches" and "has_more" must both be there, while the cursor may be missing or null.
    if (!read || !has_matches || !has_more) return std::nullopt;
    page.has_more = *has_more;
    return page;
}

} // namespace

DecodeResult<DropboxListFolderResult> decode_list_folder_page(const std::string& body) {
    DropboxListFolderResult page;
    auto keep = [](const EntryFields& fields) { return entry_of(fields); };
    // The empty token can never ask for a stop, so a false here means only that the quick pass
    // gave up, and the strict decoder takes over with a fresh result.
    if (quick_list_page(body, page.entries, keep, page.cursor, page.has_more, {})) return page;
    return decode_body<DropboxListFolderResult>(body);
}

DecodeResult<ListFolderChanges> decode_list_folder_changes(const std::string& body, const std::stop_token& stop) {
    ListFolderChanges page;
    auto change = [](const EntryFields& fields) { return change_of(fields); };
    if (quick_list_page(body, page.changes, change, page.cursor, page.has_more, stop)) return page;
    // Must come before the strict decoding: the quick pass also returns false when stopped, and
    // without this test a cancelled page would be decoded a second time in full.
    if (stop.stop_requested()) return std::unexpected(std::string(STOPPED));
    auto strict = decode_body<DropboxListFolderResult>(body);
    if (!strict) return std::unexpected(std::move(strict.error()));
    // Drops what the quick pass had added before it gave up. Had it failed on the fourth entry,
    // the first three would otherwise appear twice.
    page.changes.clear();
    for (const auto& entry : strict->entries) page.changes.push_back(entry.to_change_item());
    page.cursor = std::move(strict->cursor);
    page.has_more = strict->has_more;
    return page;
}

std::optional<std::string> peek_next_cursor(const std::string& body) {
    std::optional<std::string> cursor;
    std::optional<bool> more;
    // Only these two root members are of interest, so the entries themselves are not decoded here.
    auto wanted = [](std::string_view key) { return key == "cursor" || key == "has_more"; };
    reader::peek_root(body, wanted, [&](std::string_view key, Value value) {
        if (key == "cursor") reader::read_string(value, cursor);
        if (key == "has_more") reader::read_bool(value, more);
    });
    // A missing or unreadable has_more is an empty optional, which also differs from true, so a
    // cursor is given only when the page plainly says that more follows. The last page has a
    // cursor too, but nothing to fetch ahead.
    if (more != true) return std::nullopt;
    return cursor;
}

DecodeResult<SearchV2Response> decode_search_page(const std::string& body) {
    // The quick page is returned only when complete; otherwise the strict decoder starts over and
    // its error is the one reported.
    if (auto page = quick_search_page(body)) return std::move(*page);
    return decode_body<SearchV2Response>(body);
}

} // namespace quillmoor::cloud::dropbox_api
