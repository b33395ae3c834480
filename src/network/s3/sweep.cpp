/*
 * Turns one listing page at a time into folder and file changes, with the state between pages
 * carried in a cursor the caller stores as JSON text. sweep_page first checks the page against the
 * cursor, then settles the files held back earlier, and then walks the page's keys, reporting new
 * folders before the files inside them. Pages must be fed in listing order, because both the
 * folder tracking and the collision tests rely on keys sorted by byte. A truncated page ends with
 * a new cursor, and the final page ends without one.
 */
#include "network/s3/sweep.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "support/json.hpp"
#include "support/log.hpp"

namespace quillmoor::network::s3 {

using models::change_item::ChangeItem;
using types::NetworkError;
namespace sj = support::json;

namespace {

// A path without a slash is its own name, so "/docs/a.txt" gives "a.txt" and "a.txt" stays as it
// is. A path ending in '/' would give an empty name.
std::string name_of(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The path doubles as the remote id, for files as well as folders, so an item that moves to
// another path gets another id.
ChangeItem folder_item(const std::string& path) {
    ChangeItem item;
    item.remote_id = path;
    item.name = name_of(path);
    item.path = path;
    item.is_folder = true;
    return item;
}

ChangeItem file_item(const std::string& path, const xml::ObjectSummary& object) {
    ChangeItem item;
    item.remote_id = path;
    item.name = name_of(path);
    item.path = path;
    // A size the listing left out or that did not parse stays unset instead of becoming 0.
    if (object.size) item.size = static_cast<std::int64_t>(*object.size);
    item.modified_at = object.modified_at;
    return item;
}

// Whether a key below `from` in `keys` turns `key` into a folder ("key/…").
bool collides(const std::string& key, const std::vector<xml::ObjectSummary>& objects, std::size_t from) {
    // Sorted keys that share a prefix stand together, so the loop may stop at the first one that
    // does not begin with `key`. It can't stop at the first neighbour: with "a", "a-b", "a/c" the
    // key "a-b" lies between the file and the key that makes it a folder.
    for (std::size_t i = from; i < objects.size() && objects[i].key.starts_with(key); ++i)
        if (objects[i].key.size() > key.size() && objects[i].key[key.size()] == '/') return true;
    return false;
}

// Whether a key after `last` (a later page) can still begin with "key/".
// Such keys sort after `last` only when `last` begins with `key` and its
// next byte sorts below '/', or when `last` is the key itself.
bool may_collide_later(const std::string& key, const std::string& last) {
    // For key "a" and last key "a-b", '-' sorts below '/', so "a/c" may still follow. After "a0"
    // it can't, since '0' sorts above '/'. The cast to unsigned keeps bytes from 0x80 up from
    // comparing as negative and so as below '/'.
    if (!last.starts_with(key)) return false;
    return last.size() == key.size() || static_cast<unsigned char>(last[key.size()]) < '/';
}

// This warning is the sole trace of the file, which sweep_page leaves out of the changes.
void log_collision(const std::string& path) {
    support::log::get("quillmoor_lib::network::s3")
        ->warn("s3 enumerate: object and folder collide at '{}' — indexing the folder", path);
}

} // namespace

// The result is sorted, which puts a parent before its children and lets sweep_page feed it to
// set_difference. A key that has no path gives an empty set.
std::set<std::string> folder_chain(const keys::S3Endpoint& endpoint, std::string_view key) {
    std::set<std::string> out;
    auto path = keys::key_to_path(endpoint, key);
    if (!path) return out;
    for (auto& folder : keys::path_folder_chain(path->path)) out.insert(std::move(folder));
    if (path->is_folder) out.insert(path->path);
    return out;
}

connector::RemoteEntry folder_entry(std::string_view path, std::optional<std::int64_t> modified) {
    connector::RemoteEntry entry;
    entry.path = std::string(path);
    entry.name = name_of(path);
    entry.is_dir = true;
    entry.modified = modified;
    return entry;
}

std::string encode_cursor(const EnumCursor& cursor) {
    sj::OrderedJson out;
    // An absent token or previous key is written as null, so both fields are present in the text
    // whatever their state.
    out["token"] = cursor.token ? sj::OrderedJson(*cursor.token) : sj::OrderedJson(nullptr);
    out["prev"] = cursor.prev ? sj::OrderedJson(*cursor.prev) : sj::OrderedJson(nullptr);
    out["pending"] = sj::OrderedJson::array();
    for (const auto& s : cursor.pending) out["pending"].push_back(xml::to_json(s));
    return out.dump();
}

types::Result<EnumCursor> decode_cursor(std::string_view text) {
    auto invalid = [](const std::string& why) {
        return NetworkError::other(fmt::format("Invalid S3 cursor: {}", why));
    };
    auto parsed = sj::parse_strict(text);
    if (!parsed) return std::unexpected(invalid(parsed.error()));
    if (auto ok = sj::expect_object(*parsed, "struct EnumCursor"); !ok) return std::unexpected(invalid(ok.error()));
    EnumCursor cursor;
    auto token = sj::field<std::optional<std::string>>(*parsed, "token");
    if (!token) return std::unexpected(invalid(token.error()));
    auto prev = sj::field<std::optional<std::string>>(*parsed, "prev");
    if (!prev) return std::unexpected(invalid(prev.error()));
    cursor.token = std::move(*token);
    cursor.prev = std::move(*prev);
    // A missing or null "pending" means no files are waiting. Another type, or one bad element in
    // the array, fails the whole cursor.
    if (auto it = parsed->find("pending"); it != parsed->end() && !it->is_null()) {
        if (!it->is_array()) return std::unexpected(invalid(sj::invalid_type(*it, "a sequence")));
        for (const auto& element : *it) {
            auto summary = xml::object_summary_from_json(element);
            if (!summary) return std::unexpected(invalid(summary.error()));
            cursor.pending.push_back(std::move(*summary));
        }
    }
    return cursor;
}

// Every key of the page is taken in order for its folders, so each folder is
// reported once, before what lies inside it. Only a file that a key of a
// later page may still turn into a folder waits in the cursor, and only for
// its own verdict; those files are string prefixes of the page's last key,
// so at most one per byte of that key waits, whatever the bucket's layout.
types::Result<SweepStep> sweep_page(const keys::S3Endpoint& endpoint, const EnumCursor& cursor,
                                    const xml::ListBucketPage& page) {
    // The three checks come before anything is collected, so a refused page yields no changes and
    // no new cursor.
    if (page.is_truncated && !page.next_continuation_token)
        return std::unexpected(NetworkError::other(
            "The server reported more results but returned no continuation token (ListObjectsV2 enumerate). Refusing "
            "to treat a partial listing as a complete one."));
    if (page.is_truncated && cursor.token && page.next_continuation_token == cursor.token)
        return std::unexpected(NetworkError::other(
            "The server answered the same continuation token twice (ListObjectsV2 enumerate); the listing would "
            "never end. Nothing was removed."));
    // With "b" as the last key, a page starting at "b" or "a" is refused. Without this, files
    // could be reported twice.
    if (cursor.prev && !page.contents.empty() && page.contents.front().key <= *cursor.prev)
        return std::unexpected(NetworkError::other(
            "The server's next page did not continue after the last key (ListObjectsV2 enumerate); the listing "
            "would never end. Nothing was removed."));
    SweepStep step;
    auto& items = step.changes.changes;
    const auto& objects = page.contents;
    const std::string* last = objects.empty() ? nullptr : &objects.back().key;
    std::vector<xml::ObjectSummary> still_pending;

    // Files held back by the page before: settled by this page's keys.
    for (const auto& held : cursor.pending) {
        auto path = keys::key_to_path(endpoint, held.key);
        if (!path) continue;
        // The order of the tests matters: a folder found in this page settles the file at once.
        // Otherwise it waits while a later page may still decide, which includes a truncated page
        // with no keys at all. On the final page what remains is a plain file.
        if (collides(held.key, objects, 0))
            log_collision(path->path);
        else if (page.is_truncated && (last ? may_collide_later(held.key, *last) : true))
            still_pending.push_back(held);
        else
            items.push_back(file_item(path->path, held));
    }

    // Seeding with the folders of the previous key keeps a folder that spans two pages from being
    // reported again. After "a/b/x", the key "a/b/y" adds nothing and "a/c/z" adds just the folder
    // a/c.
    std::set<std::string> known = cursor.prev ? folder_chain(endpoint, *cursor.prev) : std::set<std::string>{};
    std::optional<std::string> prev = cursor.prev;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const auto& object = objects[i];
        auto path = keys::key_to_path(endpoint, object.key);
        if (!path) {
            ++step.skipped;
            continue;
        }
        std::set<std::string> chain = folder_chain(endpoint, object.key);
        std::vector<std::string> fresh;
        std::set_difference(chain.begin(), chain.end(), known.begin(), known.end(), std::back_inserter(fresh));
        for (const auto& folder : fresh) items.push_back(folder_item(folder));
        // A key ending in '/' stands for the folder itself, which the chain has already reported,
        // so no file follows.
        if (!path->is_folder) {
            if (collides(object.key, objects, i + 1))
                log_collision(path->path);
            else if (page.is_truncated && may_collide_later(object.key, *last))
                still_pending.push_back(object);
            else
                items.push_back(file_item(path->path, object));
        }
        // Replacing the set is enough, as keys of one folder are adjacent and a folder once left
        // does not come back. Skipped keys change neither `known` nor `prev`, so the next call
        // rebuilds the same set.
        known = std::move(chain);
        prev = object.key;
    }

    auto log = support::log::get("quillmoor_lib::network::s3");
    if (step.skipped > 0)
        log->warn("s3 enumerate: skipped {} key(s) unrepresentable as paths (empty, '.' or '..' segments)",
                  step.skipped);
    log->debug("s3 enumerate: page of {} object(s) → {} item(s), has_more={}", objects.size(), items.size(),
               page.is_truncated);
    step.changes.has_more = page.is_truncated;
    if (page.is_truncated)
        step.changes.cursor = encode_cursor({page.next_continuation_token, prev, std::move(still_pending)});
    return step;
}

} // namespace quillmoor::network::s3
