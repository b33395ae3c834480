// The quick readers of large provider answers against the strict records
// they stand in for: on every case both give the same record or the same
// message, and the cases that must fail do.
#include <string>
#include <variant>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cloud/dropbox/pages.hpp"
#include "cloud/graph/pages.hpp"
#include "cloud/page_reader.hpp"
#include "http/request.hpp"

namespace quillmoor::cloud {
namespace {

using support::json::DecodeResult;

// One provider answer and its expected outcome. The body is a std::string, not a literal pointer,
// because many bodies are pieced together at run time.
struct PageCase {
    std::string body;
    // A fragment, not the whole message: expect_page_case searches for it with find, so "invalid
    // type" also accepts a message that goes on to name the type found.
    const char* error; // nullptr: the page decodes
};

// Quotes mark a present text, so an empty one prints as "" in quotes and a missing one as a bare
// dash. Without them a text that is itself "-" would look the same as an absent one.
std::string page_optional(const std::optional<std::string>& text) { return text ? "\"" + *text + "\"" : "-"; }

// The tests compare pages through these texts alone, so a member of the record that is not printed
// here is not compared. Add new members here when the record gains them.
std::string page_entry_text(const dropbox_api::DropboxEntry& entry) {
    using namespace dropbox_api;
    if (auto* f = std::get_if<DropboxFileMetadata>(&entry.metadata))
        return fmt::format("file {} {} {} {} {} {} {}", f->id, f->name, page_optional(f->path_lower),
                           page_optional(f->path_display), f->size, f->client_modified, f->server_modified);
    if (auto* d = std::get_if<DropboxFolderMetadata>(&entry.metadata))
        return fmt::format("folder {} {} {} {}", d->id, d->name, page_optional(d->path_lower),
                           page_optional(d->path_display));
    // Reached when neither of the get_if calls above matched. std::get throws
    // std::bad_variant_access for any other alternative, so a new kind of entry needs its own
    // branch before this line.
    const auto& g = std::get<DropboxDeletedMetadata>(entry.metadata);
    return fmt::format("deleted {} {} {}", g.name, page_optional(g.path_lower), page_optional(g.path_display));
}

// Puts the page's own members first and each entry on a line of its own, so a lost, repeated or
// reordered entry changes the text.
std::string page_text(const dropbox_api::DropboxListFolderResult& page) {
    std::string text = fmt::format("cursor {} more {}", page.cursor, page.has_more);
    for (const auto& entry : page.entries) text += "\n" + page_entry_text(entry);
    return text;
}

std::string page_text(const dropbox_api::SearchV2Response& page) {
    std::string text = fmt::format("more {} cursor {}", page.has_more, page_optional(page.cursor));
    for (const auto& match : page.matches) {
        // A match wraps its metadata twice: the outer object holds a tag and an inner object, and
        // the inner one carries the name, paths and size.
        const auto& m = match.metadata.metadata;
        text += fmt::format("\n{} {} {} {} {} {} {} type {}", m.tag, page_optional(m.name), page_optional(m.id),
                            page_optional(m.path_display), page_optional(m.path_lower),
                            m.size ? std::to_string(*m.size) : "-", page_optional(m.server_modified),
                            match.match_type ? match.match_type->tag : "-");
        if (match.highlight_spans)
            for (const auto& span : *match.highlight_spans)
                text += fmt::format(" [{} {}]", span.highlight_str, span.is_highlighted);
    }
    return text;
}

// Keeps two kinds of absence apart: "no file" means the item has no file facet, while a dash after
// "mime" means a facet without a mimeType. The parent works alike, with "no parent" against a dash
// for a missing path.
std::string page_item_text(const graph_api::DriveItem& item) {
    return fmt::format("{} {} {} {} mime {} folder {} deleted {} parent {}", item.id, page_optional(item.name),
                       item.size ? std::to_string(*item.size) : "-", page_optional(item.last_modified_date_time),
                       item.file ? page_optional(item.file->mime_type) : "no file", item.folder, item.deleted,
                       item.parent_reference ? page_optional(item.parent_reference->path) : "no parent");
}

// The newline stands before each item, so the callers can append the result straight to their line
// of links, and an empty list adds nothing.
std::string page_items_text(const std::vector<graph_api::DriveItem>& items) {
    std::string text;
    for (const auto& item : items) text += "\n" + page_item_text(item);
    return text;
}

// Prints both links because a page may carry either, and a reader that put one in the other's
// place would otherwise go unnoticed.
std::string page_text(const graph_api::DeltaResponse& page) {
    return fmt::format("next {} delta {}", page_optional(page.next_link), page_optional(page.delta_link)) +
           page_items_text(page.value);
}

std::string page_text(const graph_api::DriveItemSearchResponse& page) {
    return fmt::format("next {}", page_optional(page.next_link)) + page_items_text(page.value);
}

std::string page_text(const graph_api::ChildrenPage& page) {
    return fmt::format("next {}", page_optional(page.next_link)) + page_items_text(page.items);
}

// Both providers' pages end up as the same ChangeItem, so one text serves both. Size and
// modification time are optional, and a dash keeps a missing one apart from 0.
std::string page_changes_text(const std::vector<models::change_item::ChangeItem>& changes) {
    std::string text;
    for (const auto& c : changes)
        text += fmt::format("\n{} {} {} {} {} {} folder {} deleted {}", c.remote_id, c.name, c.path,
                            page_optional(c.mime_type), c.size ? std::to_string(*c.size) : "-",
                            c.modified_at ? std::to_string(*c.modified_at) : "-", c.is_folder, c.deleted);
    return text;
}

std::string page_text(const dropbox_api::ListFolderChanges& page) {
    return fmt::format("cursor {} more {}", page.cursor, page.has_more) + page_changes_text(page.changes);
}

std::string page_text(const graph_api::DeltaChanges& page) {
    return fmt::format("next {} delta {}", page_optional(page.next_link), page_optional(page.delta_link)) +
           page_changes_text(page.changes);
}

// What the sync made of a page before: the strict records, then their changes.
DecodeResult<dropbox_api::ListFolderChanges> strict_list_changes(std::string_view body) {
    // Decodes the whole page before converting anything, so one bad entry fails the page. The
    // error is passed on unaltered, since expect_page_case compares the full message with the
    // quick reader's.
    auto page = dropbox_api::decode_body<dropbox_api::DropboxListFolderResult>(body);
    if (!page) return std::unexpected(page.error());
    // The list of changes starts empty and the page's position is carried over as it is; the loop
    // then appends in page order, which the comparison of texts depends on.
    dropbox_api::ListFolderChanges changes{{}, page->cursor, page->has_more};
    for (const auto& entry : page->entries) changes.changes.push_back(entry.to_change_item());
    return changes;
}

// The Graph counterpart of strict_list_changes: the items become changes in page order, and both
// links are kept so that they can be compared too.
DecodeResult<graph_api::DeltaChanges> strict_delta_changes(std::string_view body) {
    auto page = graph_api::decode_body<graph_api::DeltaResponse>(body);
    if (!page) return std::unexpected(page.error());
    graph_api::DeltaChanges changes{{}, page->next_link, page->delta_link};
    for (const auto& item : page->value) changes.changes.push_back(item.to_change_item());
    return changes;
}

// The sync's readers, never asked to stop.
DecodeResult<dropbox_api::ListFolderChanges> quick_list_changes(const std::string& body) {
    // The call leaves out the stop token that the stopped-read test passes. Handing the function
    // itself to expect_page_case would not do, since a deduced function pointer does not carry
    // default arguments.
    return dropbox_api::decode_list_folder_changes(body);
}
DecodeResult<graph_api::DeltaChanges> quick_delta_changes(const std::string& body) {
    return graph_api::decode_delta_changes(body);
}

// The outcome as one text: the record, or the message.
template <class T> std::string page_outcome(const DecodeResult<T>& decoded) {
    // The "error: " prefix keeps a failure from ever equalling a record, whose text begins with
    // "cursor", "more" or "next". A page_text for a new record must be declared above this
    // template: argument-dependent lookup searches the record's own namespace, not this one.
    return decoded ? page_text(*decoded) : "error: " + decoded.error();
}

// The text in a buffer without room past its end, which the reader copies.
std::string held_tight(const std::string& text) {
    std::string held = text;
    // Asks the string to give back spare capacity. The local is then returned by move or without
    // any copy, so the buffer reaches the reader as it was left here.
    held.shrink_to_fit();
    return held;
}

// The text as the HTTP client collects an answer: with room past its end,
// which the reader reads in place. The room holds what would close any open
// value, so a reader that strays past the end takes a cut page for whole.
std::string held_with_room(const std::string& text) {
    // Builds the text and its padding as one string first, so that a single buffer is large enough
    // for both.
    std::string held = text + std::string(http::COLLECT_PADDING, '}');
    // Shortens only the length: the buffer keeps its capacity and the braces stay behind the text,
    // apart from the first, which the terminating null replaces.
    held.resize(text.size());
    // Returned by move or without any copy, which matters here: a fresh copy would take over only
    // the text and lose both the spare room and the braces.
    return held;
}

// Checks one case against the strict reading and the expected outcome, read
// from a copy and in place alike.
template <class T, class Quick, class Strict> void expect_page_case(const PageCase& c, Quick quick, Strict strict) {
    // Adds the body to each failure message raised in this function. The cases run in loops, so
    // the source line alone would not tell which one failed.
    SCOPED_TRACE(c.body);
    // The temporary body is destroyed at the end of this statement while decoded is still read
    // below, so the records and messages must hold their own text and not point into the body.
    auto decoded = quick(held_tight(c.body));
    // Compares against the strict reading, then the next line compares the in-place reading with
    // this one, so all three outcomes must be equal, messages included.
    EXPECT_EQ(page_outcome(decoded), page_outcome(strict(c.body)));
    EXPECT_EQ(page_outcome(quick(held_with_room(c.body))), page_outcome(decoded));
    // Agreement alone is not enough, as both readers could accept a bad page or refuse a good one.
    // The expected outcome written in the case settles which is right.
    if (c.error) {
        // An assertion, because error() must not be called on a result that holds a value. It
        // leaves only this function, so the caller's loop still goes on to the next case.
        ASSERT_FALSE(decoded) << page_text(*decoded);
        EXPECT_NE(decoded.error().find(c.error), std::string::npos) << decoded.error();
    } else {
        // The message after << is evaluated only when the expectation fails, and then decoded does
        // hold an error.
        EXPECT_TRUE(decoded) << decoded.error();
    }
}

std::string nested_past_the_bound() {
    // The 600 opening brackets are all closed again, so the text is well-formed and only its depth
    // can be the reason to refuse it. They sit in a member "x" that the page record does not
    // print, so the bound must hold for skipped values too.
    return R"({"entries":[],"cursor":"c","has_more":false,"x":)" + std::string(600, '[') + std::string(600, ']') + "}";
}

// The members after the entries can be replaced, so a case can repeat, drop, reorder or mistype
// them. They must not be empty: the comma before them is written regardless, and `"entries":[],}`
// would be invalid JSON.
std::string dropbox_page(const std::string& entries, const std::string& rest = R"("cursor":"c1","has_more":true)") {
    return R"({"entries":[)" + entries + "]," + rest + "}";
}

// A complete file entry. Its "rev" and "sharing_info" are not part of the printed record; the
// latter nests objects, an array, a fraction, an exponent, null and booleans, which a reader must
// step over without losing its place.
const std::string FILE_ENTRY = R"({".tag":"file","name":"a.txt","path_lower":"/d/a.txt","path_display":"/D/a.txt",)"
                               R"("id":"id:1","client_modified":"2024-01-02T03:04:05Z",)"
                               R"("server_modified":"2024-01-02T03:04:06Z","size":12,"rev":"r1",)"
                               R"("sharing_info":{"read_only":false,"parent":{"x":[1,2.5,-3e2,null,true]}}})";

TEST(DropboxPages, ListPagesReadAsTheStrictRecordsDo) {
    // Several good cases probe one rule each. The tag may come after the other members, so a
    // reader cannot rely on seeing it first. A size of -0 is accepted, though -1 is refused below.
    // 18446744073709551615 is the largest 64-bit unsigned value, which a signed integer or a
    // double could not hold exactly. A folder's "size" may be a string, because it is not read
    // there. Cases with raw bytes such as \xff use ordinary literals, since a raw string would
    // pass the escape on as characters.
    const PageCase cases[] = {
        {dropbox_page(FILE_ENTRY + R"(,{".tag":"folder","name":"D","id":"id:2","path_lower":null},)"
                                   R"({".tag":"deleted","name":"gone","path_display":"/gone"})"),
         nullptr},
        {dropbox_page("", R"("has_more":false,"cursor":"last")"), nullptr},
        {dropbox_page(R"({"name":"a","size":-0,".tag":"file","id":"i","client_modified":"x","server_modified":"y"})"),
         nullptr},
        {dropbox_page(R"({".tag":"file","id":"i","name":"a","size":18446744073709551615,"client_modified":"x",)"
                      R"("server_modified":"y"})"),
         nullptr},
        {dropbox_page(R"({".tag":"folder","id":"i","name":"a","size":"not read for folders"})"), nullptr},
        {dropbox_page(R"({".tag":"deleted","name":"n\u00e9e \"q\""})"), nullptr},
        // A member given twice, at the top, in an entry, deep in a skipped value, or spelled with an escape.
        {dropbox_page("", R"("cursor":"a","has_more":true,"cursor":"b")"), "duplicate field `cursor`"},
        {dropbox_page(R"({".tag":"deleted","name":"a","name":"b"})"), "duplicate field `name`"},
        {dropbox_page(R"({".tag":"deleted","name":"a","x":{"y":[{"k":1,"k":2}]}})"), "duplicate field `k`"},
        {dropbox_page(R"({".tag":"deleted","name":"a","\u006eame":"b"})"), "duplicate field `name`"},
        // Text that is no JSON anywhere, read or skipped.
        {dropbox_page("{\".tag\":\"deleted\",\"name\":\"bad \xff utf-8\"}"), "invalid JSON"},
        {dropbox_page("{\".tag\":\"deleted\",\"name\":\"a\",\"x\":\"\xc3\"}"), "invalid JSON"},
        {dropbox_page("{\".tag\":\"deleted\",\"name\":\"raw \x01 control\"}"), "invalid JSON"},
        {dropbox_page(R"({".tag":"deleted","name":"a","x":[1,]})"), "invalid JSON"},
        {dropbox_page(R"({".tag":"deleted","name":"a","x":tru})"), "invalid JSON"},
        {dropbox_page(R"({".tag":"deleted","name":"a","x":01})"), "invalid JSON"},
        {dropbox_page(R"({".tag":"deleted","name":"\ud800"})"), "invalid JSON"},
        {dropbox_page("") + " x", "invalid JSON"},
        // A page cut short before its closing brackets.
        {R"({"entries":[],"cursor":"c1","has_more":false)", "invalid JSON"},
        {R"({"entries":[{".tag":"deleted","name":"a")", "invalid JSON"},
        {nested_past_the_bound(), "recursion limit exceeded"},
        // Members missing or of the wrong type.
        {R"({"entries":[],"cursor":"c"})", "missing field `has_more`"},
        {R"({"entries":[],"has_more":false})", "missing field `cursor`"},
        {R"({"cursor":"c","has_more":false})", "missing field `entries`"},
        {dropbox_page("", R"("cursor":null,"has_more":true)"), "invalid type: null, expected a string"},
        {dropbox_page("", R"("cursor":"c","has_more":"yes")"), "invalid type"},
        {R"({"entries":{},"cursor":"c","has_more":false})", "invalid type: map, expected a sequence"},
        {R"(["entries"])", "invalid type: sequence"},
        {dropbox_page(R"({".tag":"file","id":"i","name":"a","client_modified":"x","server_modified":"y"})"),
         "missing field `size`"},
        {dropbox_page(R"({".tag":"file","id":"i","name":"a","size":-1,"client_modified":"x","server_modified":"y"})"),
         "invalid value: integer `-1`, expected u64"},
        {dropbox_page(R"({".tag":"file","id":"i","name":"a","size":1.5,"client_modified":"x","server_modified":"y"})"),
         "invalid type: floating point `1.5`, expected u64"},
        {dropbox_page(R"({".tag":"file","id":"i","name":"a","size":"1","client_modified":"x","server_modified":"y"})"),
         "invalid type: string \"1\", expected u64"},
        {dropbox_page(R"({".tag":"folder","name":"a"})"), "missing field `id`"},
        {dropbox_page(R"({".tag":"deleted"})"), "missing field `name`"},
        {dropbox_page(R"({".tag":"symlink","name":"a"})"), "unknown variant `symlink`"},
        {dropbox_page(R"({"name":"a"})"), "missing field `.tag`"},
        {dropbox_page(R"({".tag":7,"name":"a"})"), "invalid type: integer `7`, expected a string"},
        {dropbox_page(R"("file")"), "invalid type"},
    };
    for (const auto& c : cases) {
        expect_page_case<dropbox_api::DropboxListFolderResult>(
            c, dropbox_api::decode_list_folder_page, dropbox_api::decode_body<dropbox_api::DropboxListFolderResult>);
        // The same body goes through the reader that yields changes directly, which must give the
        // same verdict and message as decoding the records and converting them.
        expect_page_case<dropbox_api::ListFolderChanges>(c, quick_list_changes, strict_list_changes);
    }
}

TEST(DropboxPages, ListPagesKeepEveryEntryInOrder) {
    std::string entries;
    // Doubled braces are literal ones to fmt, and the comma is written before each entry but the
    // first, so the list has no trailing comma.
    for (int i = 0; i < 40; ++i)
        entries += fmt::format(R"({}{{".tag":"folder","name":"f{}","id":"id:{}"}})", i ? "," : "", i, i);
    auto page = dropbox_api::decode_list_folder_page(dropbox_page(entries));
    ASSERT_TRUE(page) << page.error();
    // An assertion, since the next line reads entry 39 and would run past the end of a shorter
    // list.
    ASSERT_EQ(page->entries.size(), 40u);
    // The last entry has neither path, hence the two dashes.
    EXPECT_EQ(page_entry_text(page->entries[39]), "folder id:39 f39 - -");
    EXPECT_EQ(page->cursor, "c1");
    EXPECT_TRUE(page->has_more);
}

// A member given twice among many names, where the check leaves its short list.
TEST(DropboxPages, ARepeatAmongManyMembersIsRefused) {
    std::string members;
    // Writes m0 to m39, all different, so the later "m3" is the only repeat on the page. It has
    // another value, 0 instead of 3, as it is the name that counts.
    for (int i = 0; i < 40; ++i) members += fmt::format(R"("m{}":{},)", i, i);
    auto page =
        dropbox_api::decode_list_folder_page(dropbox_page("", members + R"("m3":0,"cursor":"c","has_more":true)"));
    ASSERT_FALSE(page);
    // Compares the whole message, not a fragment, so nothing may be added to it.
    EXPECT_EQ(page.error(), "duplicate field `m3`");
}

// As dropbox_page, but for search answers; the members after the matches must not be empty here
// either.
std::string search_page(const std::string& matches, const std::string& rest = R"("has_more":true,"cursor":"s1")") {
    return R"({"matches":[)" + matches + "]," + rest + "}";
}

TEST(DropboxPages, SearchPagesReadAsTheStrictRecordsDo) {
    // A match with all its optional parts present: a match type, both levels of metadata and a
    // highlighted span. The cases below leave parts out or set them to null.
    const std::string hit = R"({"match_type":{".tag":"filename"},"metadata":{".tag":"metadata","metadata":)"
                            R"({".tag":"file","name":"a.txt","id":"id:1","path_display":"/A.txt","size":3,)"
                            R"("server_modified":"2024-01-02T03:04:05Z","rev":"r"}},)"
                            R"("highlight_spans":[{"highlight_str":"a","is_highlighted":true}]})";
    // In the inner metadata only the tag is required: a file without a name gets as far as its
    // faulty highlight span, while a name without a tag is refused. The cursor may be missing from
    // the page, but has_more may not.
    const PageCase cases[] = {
        {search_page(hit + R"(,{"metadata":{"metadata":{".tag":"folder","name":"F","size":null}},"match_type":null})"),
         nullptr},
        {search_page("", R"("has_more":false)"), nullptr},
        {search_page(R"({"metadata":{"metadata":{".tag":"file","name":"a","name":"b"}}})"), "duplicate field `name`"},
        {search_page(hit, R"("has_more":true,"has_more":false)"), "duplicate field `has_more`"},
        {search_page(R"({"metadata":{"metadata":{"name":"a"}}})"), "missing field `.tag`"},
        {search_page(R"({"metadata":{}})"), "missing field `metadata`"},
        {search_page(R"({"metadata":{"metadata":{".tag":"file"}},"highlight_spans":[{"highlight_str":"a"}]})"),
         "missing field `is_highlighted`"},
        {search_page(R"({"metadata":{"metadata":{".tag":"file","size":"3"}}})"), "invalid type"},
        {search_page("", R"("cursor":"c")"), "missing field `has_more`"},
        {search_page("{\"metadata\":{\"metadata\":{\".tag\":\"file\",\"name\":\"\xfe\"}}}"), "invalid JSON"},
    };
    for (const auto& c : cases)
        expect_page_case<dropbox_api::SearchV2Response>(c, dropbox_api::decode_search_page,
                                                        dropbox_api::decode_body<dropbox_api::SearchV2Response>);
}

// Unlike the Dropbox helpers, this one writes the comma only when there are links, so an empty
// string gives a page that ends after its items.
std::string graph_page(const std::string& items, const std::string& links) {
    return R"({"@odata.context":"ctx","value":[)" + items + "]" + (links.empty() ? "" : "," + links) + "}";
}

// Four items of different shape: a full file, a folder whose parent has a null path, a deleted
// item with null in place of its name, size, file and folder, and one with little but an id. The
// stray members, such as the hashes and the download link, must be skipped.
const std::string GRAPH_ITEMS =
    R"({"id":"1","name":"a.txt","size":5,"lastModifiedDateTime":"2024-01-02T03:04:05Z",)"
    R"("file":{"mimeType":"text/plain","hashes":{"quickXorHash":"h"}},"parentReference":{"path":"/drive/root:/D","id":"p"}},)"
    R"({"id":"2","name":"D","folder":{"childCount":1},"parentReference":{"path":null}},)"
    R"({"id":"3","deleted":{"state":"deleted"},"name":null,"size":null,"file":null,"folder":null},)"
    R"({"id":"4","@microsoft.graph.downloadUrl":"u","root":{}})";

TEST(GraphPages, DeltaPagesReadAsTheStrictRecordsDo) {
    // The folder and deleted facets are printed only as flags, yet their values are still checked:
    // a number or an array in their place is refused, and so is a repeated member inside one. The
    // bytes \xed\xa0\x80 would encode a lone surrogate, which UTF-8 does not allow.
    const PageCase cases[] = {
        {graph_page(GRAPH_ITEMS, R"("@odata.nextLink":"http://h/next")"), nullptr},
        {graph_page("", R"("@odata.deltaLink":"http://h/delta?token=t")"), nullptr},
        {graph_page(R"({"id":"1","size":-0})", ""), nullptr},
        {graph_page(R"({"id":"1"})", R"("@odata.nextLink":null,"@odata.deltaLink":"d")"), nullptr},
        // A member given twice, at the top, in an item, in a facet or a parent reference.
        {graph_page("", R"("@odata.nextLink":"a","@odata.nextLink":"b")"), "duplicate field `@odata.nextLink`"},
        {graph_page(R"({"id":"1","id":"2"})", ""), "duplicate field `id`"},
        {graph_page(R"({"id":"1","folder":{"childCount":1,"childCount":2}})", ""), "duplicate field `childCount`"},
        {graph_page(R"({"id":"1","parentReference":{"path":"a","path":"b"}})", ""), "duplicate field `path`"},
        // Text that is no JSON.
        {graph_page("{\"id\":\"1\",\"name\":\"\xed\xa0\x80\"}", ""), "invalid JSON"},
        {graph_page(R"({"id":"1","folder":{"x":nul}})", ""), "invalid JSON"},
        {graph_page(R"({"id":"1"})", "") + "}", "invalid JSON"},
        {R"({"value":[{"id":"1"}])", "invalid JSON"},
        // Members missing or of the wrong type.
        {graph_page(R"({"name":"a"})", ""), "missing field `id`"},
        {R"({"@odata.nextLink":"n"})", "missing field `value`"},
        {graph_page(R"({"id":1})", ""), "invalid type: integer `1`, expected a string"},
        {graph_page(R"({"id":"1","size":"5"})", ""), "invalid type"},
        {graph_page(R"({"id":"1","size":-5})", ""), "invalid value"},
        {graph_page(R"({"id":"1","folder":5})", ""), "invalid type: integer `5`, expected struct"},
        {graph_page(R"({"id":"1","deleted":[]})", ""), "invalid type: sequence, expected struct"},
        {graph_page(R"({"id":"1","file":"x"})", ""), "invalid type"},
        {graph_page(R"({"id":"1","file":{"mimeType":3}})", ""), "invalid type"},
        {graph_page(R"({"id":"1","parentReference":{"path":[]}})", ""), "invalid type"},
        {graph_page("", R"("@odata.nextLink":5)"), "invalid type: integer `5`, expected a string"},
        {graph_page(R"("item")", ""), "invalid type"},
    };
    for (const auto& c : cases) {
        expect_page_case<graph_api::DeltaResponse>(c, graph_api::decode_delta_page,
                                                   graph_api::decode_body<graph_api::DeltaResponse>);
        // Runs each body through the direct route to changes as well, so a fault inside an item
        // must stop that reader with the same message.
        expect_page_case<graph_api::DeltaChanges>(c, quick_delta_changes, strict_delta_changes);
    }
}

DecodeResult<graph_api::ChildrenPage> strict_children_page(std::string_view body) {
    // The strict parse judges the text first, repeated members included. Only then does read look
    // at the shape, and the cases below show that a wrong shape is no error for this page.
    auto parsed = support::json::parse_strict(body);
    if (!parsed) return std::unexpected(parsed.error());
    return graph_api::ChildrenPage::read(*parsed);
}

TEST(GraphPages, ChildrenPagesDropWhatTheyCannotReadAndFailOnlyOnBadText) {
    // Here nullptr says only that the page decodes, even when "value" is an object or the root is
    // an array. Which items and link remain is settled by comparing with strict_children_page. The
    // bytes \xc0\xaf are an overlong form of "/", which is invalid UTF-8.
    const PageCase cases[] = {
        {graph_page(GRAPH_ITEMS, R"("@odata.nextLink":"http://h/next")"), nullptr},
        {graph_page(R"({"name":"no id"},{"id":"2","size":"x"},{"id":"3"})", R"("@odata.nextLink":7)"), nullptr},
        {R"({"value":{"id":"1"}})", nullptr},
        {R"({"other":1})", nullptr},
        {R"([1,2])", nullptr},
        {graph_page(R"({"id":"1","name":"a","name":"b"})", ""), "duplicate field `name`"},
        {graph_page("{\"id\":\"\xc0\xaf\"}", ""), "invalid JSON"},
    };
    for (const auto& c : cases)
        expect_page_case<graph_api::ChildrenPage>(c, graph_api::decode_children_page, strict_children_page);
}

TEST(GraphPages, SearchPagesReadAsTheStrictRecordsDo) {
    // A delta link of the wrong type does no harm here, since a search answer is read only for its
    // next link and items. An item without an id still fails the page, unlike in a children page.
    const PageCase cases[] = {
        {graph_page(GRAPH_ITEMS, R"("@odata.nextLink":"http://h/next")"), nullptr},
        {graph_page(R"({"id":"1"})", R"("@odata.deltaLink":5)"), nullptr},
        {graph_page(R"({"id":"1","name":"a","name":"b"})", ""), "duplicate field `name`"},
        {graph_page(R"({"name":"a"})", ""), "missing field `id`"},
    };
    for (const auto& c : cases)
        expect_page_case<graph_api::DriveItemSearchResponse>(
            c, graph_api::decode_search_page, graph_api::decode_body<graph_api::DriveItemSearchResponse>);
}

// What a page names as its next position, looked up before the page is
// read: only a root member of the right type counts.
TEST(PagePositions, AreTakenOnlyFromTheRootMember) {
    struct Case {
        const char* body;
        std::optional<std::string> cursor;
        std::optional<std::string> link;
    } cases[] = {
        {R"({"entries": [], "cursor": "c1", "has_more": true})", "c1", std::nullopt},
        {R"({"has_more": true, "entries": [{"cursor": "inner"}], "cursor": "c\u0031"})", "c1", std::nullopt},
        {R"({"entries": [], "cursor": "c1", "has_more": false})", std::nullopt, std::nullopt},
        {R"({"entries": [], "cursor": 7, "has_more": true})", std::nullopt, std::nullopt},
        {R"({"value": [{"@odata.nextLink": "inner"}], "@odata.nextLink": "http://h/next"})", std::nullopt,
         "http://h/next"},
        {R"({"value": [], "@odata.deltaLink": "http://h/delta"})", std::nullopt, std::nullopt},
        {R"({"value": [], "@odata.nextLink": null})", std::nullopt, std::nullopt},
        {R"([{"cursor": "c1", "has_more": true}])", std::nullopt, std::nullopt},
        {"not json", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        std::string body = c.body;
        // Both lookups get every body, so each must also find nothing in the other provider's
        // pages.
        EXPECT_EQ(dropbox_api::peek_next_cursor(body), c.cursor) << c.body;
        EXPECT_EQ(graph_api::peek_next_link(body), c.link) << c.body;
    }
}

// Pages of many entries, read in several runs of elements, give what the
// strict records give, entry for entry; the entries vary so that every
// kind, an escape in a value and white space between the elements occur.
TEST(LargePages, ReadAsTheStrictRecordsDo) {
    std::string entries, items;
    // The kind follows i modulo 3 and the wide gap i modulo 7. As 3 and 7 share no factor, each
    // kind also occurs after a wide gap: a folder at 7, a deleted entry at 14, a file at 21.
    for (int i = 0; i < 12000; ++i) {
        const char* gap = i % 7 == 0 ? " ,\n\t" : ",";
        // Adds the same separator to both lists, and none before the first element.
        if (i) entries += gap, items += gap;
        if (i % 3 == 0)
            entries +=
                fmt::format(R"({{".tag":"file","name":"f{0}.txt","path_lower":"/d{1}/f{0}.txt",)"
                            R"("path_display":"/D{1}/f{0}.txt","id":"id:{0}","size":{0},)"
                            R"("client_modified":"2024-01-02T03:04:05Z","server_modified":"2024-01-02T03:04:06Z"}})",
                            i, i % 10);
        else if (i % 3 == 1)
            entries +=
                fmt::format(R"({{".tag":"folder","name":"n\u00e9 {0}","path_display":"/D{0}","id":"id:{0}"}})", i);
        else
            entries += fmt::format(R"({{".tag":"deleted","name":"g{0}","path_lower":"/g{0}"}})", i);
        // The member "x" holds the string "]}", so a reader that looks for the end of an item by
        // counting brackets must leave out those inside strings, or it would cut the item short.
        items += fmt::format(R"({{"id":"{0}","name":"i {0}.txt","size":{0},"file":{{"mimeType":"text/plain"}},)"
                             R"("parentReference":{{"path":"/drive/root:/P{1}"}},"x":[{{"y":"]}}"}}]}})",
                             i, i % 10);
    }
    PageCase dropbox{dropbox_page(entries), nullptr};
    expect_page_case<dropbox_api::ListFolderChanges>(dropbox, quick_list_changes, strict_list_changes);
    auto listed = dropbox_api::decode_list_folder_changes(dropbox.body);
    ASSERT_TRUE(listed) << listed.error();
    // Counts the changes as well, because the comparison above would also pass if both readers
    // lost the same entries.
    EXPECT_EQ(listed->changes.size(), 12000u);
    // Makes sure the page is longer than one chunk; otherwise it might be read in a single run and
    // the test would not cover the joining of runs. If CHUNK_BYTES grows past the body, add more
    // entries above.
    ASSERT_GT(dropbox.body.size(), page_reader::PageSplit::CHUNK_BYTES);
    PageCase graph{graph_page(items, R"("@odata.nextLink":"http://h/next")"), nullptr};
    expect_page_case<graph_api::DeltaChanges>(graph, quick_delta_changes, strict_delta_changes);
    // A fault in the last of many elements still reaches the strict verdict.
    PageCase cut{graph_page(items + R"(,{"id":"z","id":"z"})", ""), "duplicate field `id`"};
    // The 12000 items before the faulty one read well, but the outcome must be the error alone,
    // not a record of those items.
    expect_page_case<graph_api::DeltaChanges>(cut, quick_delta_changes, strict_delta_changes);
}

// A read asked to stop ends between two entries, without the strict
// reading after it.
std::stop_token stopped() {
    static std::stop_source source;
    // Asking again has no effect on a source already stopped, so the function can be called
    // repeatedly, and the token it returns is stopped before the read begins.
    source.request_stop();
    return source.get_token();
}

TEST(LargePages, AStoppedReadEndsWithoutTheStrictReading) {
    // The page is a good one, so a strict reading after the stop would return a record. Getting an
    // error therefore shows that none took place.
    auto listed = dropbox_api::decode_list_folder_changes(dropbox_page(FILE_ENTRY), stopped());
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error(), dropbox_api::STOPPED);
    auto delta = graph_api::decode_delta_changes(graph_page(GRAPH_ITEMS, ""), stopped());
    ASSERT_FALSE(delta);
    // Checked against the constant itself, so that a stop stays distinct from a fault in the page.
    EXPECT_EQ(delta.error(), graph_api::STOPPED);
}

// The drive's root, which a delta listing from the root gives first, is
// the account itself: its path is "/", never "/root" from its own name.
TEST(GraphPages, TheRootItemIsTheAccountRoot) {
    // The parent reference has a drive but no path, and the empty "root" facet is what marks the
    // item. A path built from the name alone would give "/root".
    std::string root = R"({"id":"r","name":"root","root":{},"folder":{"childCount":2},)"
                       R"("parentReference":{"driveId":"b!x","driveType":"personal"}})";
    // Reads the page once with whatever capacity the concatenation left and once held tight, so
    // the rule is checked for both kinds of buffer.
    for (const auto& body : {graph_page(root, ""), held_tight(graph_page(root, ""))}) {
        auto quick = graph_api::decode_delta_changes(body);
        auto strict = strict_delta_changes(body);
        // Both results are dereferenced below, so neither may hold an error.
        ASSERT_TRUE(quick && strict);
        ASSERT_EQ(quick->changes.size(), 1u);
        EXPECT_EQ(quick->changes[0].path, "/");
        EXPECT_EQ(strict->changes[0].path, "/");
    }
}

} // namespace
} // namespace quillmoor::cloud
