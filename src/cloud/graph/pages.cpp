/*
 * Decodes Graph listing pages in up to two passes. The quick pass hands each array element to a
 * callback that fills a DriveItem and appends it to the caller's list, so the page is read item by
 * item. It reports no error of its own: when it gives nothing, the same body is read again through
 * the record decoders, which word the error or accept the page. Whatever the quick pass accepts
 * must therefore equal what the second pass would give.
 */
#include "cloud/graph/pages.hpp"

#include <optional>
#include <utility>

#include "cloud/page_reader.hpp"

namespace quillmoor::cloud::graph_api {

namespace {

namespace reader = page_reader;
using reader::Value;

// A facet without fields: any object counts, null does not.
bool read_facet(Value value, int depth, bool& present) {
    present = !reader::take_null(value);
    return !present || reader::read_object(value, depth, [depth](std::string_view, Value member) {
        return reader::skip_checked(member, depth + 1);
    });
}

// A nullable object of which only the string member `wanted` is kept, in `field`.
template <class T> bool read_one_string_object(Value value, int depth, std::optional<T>& out, std::string_view wanted,
                                               std::optional<std::string> T::*field) {
    if (reader::take_null(value)) return true;
    // Made before the object is read, so that `{}` gives a record with an empty field, while null
    // leaves `out` without a record. FileInfo::decode and ParentRef::decode draw the same line.
    out.emplace();
    return reader::read_object(value, depth, [&](std::string_view key, Value member) {
        if (key == wanted) return reader::read_nullable_string(member, (*out).*field);
        return reader::skip_checked(member, depth + 1);
    });
}

// The id goes into an optional beside the item because DriveItem::id is a plain string, which
// could not tell a missing id from an empty one.
bool read_item_member(DriveItem& item, std::optional<std::string>& id, std::string_view key, Value value, int depth) {
    if (key == "id") return reader::read_string(value, id);
    if (key == "name") return reader::read_nullable_string(value, item.name);
    if (key == "size") return reader::read_nullable_u64(value, item.size);
    if (key == "lastModifiedDateTime") return reader::read_nullable_string(value, item.last_modified_date_time);
    if (key == "file") return read_one_string_object(value, depth, item.file, "mimeType", &FileInfo::mime_type);
    if (key == "folder") return read_facet(value, depth, item.folder);
    if (key == "deleted") return read_facet(value, depth, item.deleted);
    if (key == "root") return read_facet(value, depth, item.root);
    if (key == "parentReference")
        return read_one_string_object(value, depth, item.parent_reference, "path", &ParentRef::path);
    return reader::skip_checked(value, depth);
}

// The links after a page of every listing.
struct PageLinks {
    std::optional<std::string> next_link;
    std::optional<std::string> delta_link;
};

// A listing page whose items go into `list`, made by `make`, read item by
// item; nothing when the strict records must read it, or when `stop` asked
// to stop between two items.
template <class T, class Make> std::optional<PageLinks> quick_item_page(const std::string& body, std::vector<T>& list,
                                                                        Make make, const std::stop_token& stop) {
    PageLinks links;
    auto member = [&](std::string_view key, Value value) {
        if (key == "@odata.nextLink") return reader::read_nullable_string(value, links.next_link);
        if (key == "@odata.deltaLink") return reader::read_nullable_string(value, links.delta_link);
        return reader::skip_checked(value, 1);
    };
    auto element = [&](Value value) {
        // Asked before each element. A stop looks just like an unreadable page to the caller, so a
        // caller that passes a real token must ask it again afterwards.
        if (stop.stop_requested()) return false;
        DriveItem item;
        std::optional<std::string> id;
        // The depth handed on counts the nesting: 1 for the root's members, 2 for an element of
        // "value", 3 for the members of that element.
        bool read = reader::read_object(
            value, 2, [&](std::string_view key, Value member) { return read_item_member(item, id, key, member, 3); });
        // An item without an id gives up the whole quick pass, leaving it to the record decoder to
        // refuse the page or drop the item.
        if (!read || !id) return false;
        item.id = std::move(*id);
        list.push_back(make(std::move(item)));
        return true;
    };
    // A failure part way can leave the items made so far in `list`, so a caller must not go on
    // with that list as it is.
    if (!reader::read_split_document(body, "value", list, member, element)) return std::nullopt;
    return links;
}

DriveItem kept_item(DriveItem&& item) { return std::move(item); }

} // namespace

DecodeResult<DeltaResponse> decode_delta_page(const std::string& body) {
    DeltaResponse page;
    // The empty stop token never asks to stop, so nothing here means that the strict decoder has
    // to read the body. That decoder fills a fresh page, and the partly filled one is dropped.
    if (auto links = quick_item_page(body, page.value, kept_item, {})) {
        page.next_link = std::move(links->next_link);
        page.delta_link = std::move(links->delta_link);
        return page;
    }
    return decode_body<DeltaResponse>(body);
}

DecodeResult<DeltaChanges> decode_delta_changes(const std::string& body, const std::stop_token& stop) {
    DeltaChanges page;
    auto change = [](DriveItem&& item) { return std::move(item).to_change_item(); };
    if (auto links = quick_item_page(body, page.changes, change, stop)) {
        page.next_link = std::move(links->next_link);
        page.delta_link = std::move(links->delta_link);
        return page;
    }
    // Must come before the strict read: a stopped quick pass also gives nothing, and would
    // otherwise set off a full parse of the page that was to be abandoned.
    if (stop.stop_requested()) return std::unexpected(std::string(STOPPED));
    auto strict = decode_body<DeltaResponse>(body);
    if (!strict) return std::unexpected(std::move(strict.error()));
    // The quick pass may have added changes before it gave up. If it failed on the fourth item,
    // the first three could otherwise stand in the list twice.
    page.changes.clear();
    for (auto& item : strict->value) page.changes.push_back(std::move(item).to_change_item());
    page.next_link = std::move(strict->next_link);
    page.delta_link = std::move(strict->delta_link);
    return page;
}

std::optional<std::string> peek_next_link(const std::string& body) {
    std::optional<std::string> link;
    auto wanted = [](std::string_view key) { return key == "@odata.nextLink"; };
    // No failure is reported from here: the answer stays empty unless read_string fills `link`.
    reader::peek_root(body, wanted, [&](std::string_view key, Value value) {
        if (key == "@odata.nextLink") reader::read_string(value, link);
    });
    return link;
}

DecodeResult<ChildrenPage> decode_children_page(const std::string& body) {
    ChildrenPage page;
    // One element that does not decode fails the quick pass, but not the page. With three elements
    // of which the second has no id, the body is parsed again and ChildrenPage::read keeps the
    // other two.
    if (auto links = quick_item_page(body, page.items, kept_item, {})) {
        page.next_link = std::move(links->next_link);
        return page;
    }
    auto parsed = support::json::parse_strict(body);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    return ChildrenPage::read(*parsed);
}

DecodeResult<DriveItemSearchResponse> decode_search_page(const std::string& body) {
    DriveItemSearchResponse page;
    if (auto links = quick_item_page(body, page.value, kept_item, {})) {
        // A delta link, if the page had one, is dropped here, as DriveItemSearchResponse has no
        // field for it.
        page.next_link = std::move(links->next_link);
        return page;
    }
    return decode_body<DriveItemSearchResponse>(body);
}

} // namespace quillmoor::cloud::graph_api
