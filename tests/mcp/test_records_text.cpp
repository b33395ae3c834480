/*
 * Holds the hand-written JSON text writers to the output of the JSON library, byte for byte. The
 * same awkward records go through the list writer, the row-by-row page writer and the result-line
 * writer, and each text is compared with its slower counterpart. Text that is not valid UTF-8
 * makes the record writers give no text at all, and the library path then reports the failure.
 */
#include <gtest/gtest.h>

#include "mcp/server/jsonrpc.hpp"
#include "mcp/tools/enrich.hpp"
#include "mcp/tools/records_text.hpp"
#include "mcp/tools/tool_outcome.hpp"

using namespace quillmoor;
using mcp::map::FileRecord;
using support::json::Json;

namespace {

// Texts the JSON writer escapes, or must not: quotes, backslashes, every kind
// of control character, DEL, slashes and multi-byte characters, alone and
// inside runs long enough to be read eight bytes at a time (at the start,
// middle and end of a word, and split across two).
const std::string AWKWARD[] = {
    "",
    "plain.txt",
    "quote\"back\\slash/slash",
    std::string("nul\0byte", 8),
    "\b\t\n\f\r\x01\x1f\x7f",
    "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
    "/media/archive/2024/photos/holiday-summer-0001.jpeg",
    "0123456\"89abcdef\\hijklmno\x1fqrstuvw\x7f",
    "\"1234567abcdefg\n",
    "abcdefg\xC3\xA9hijklmn\xF0\x9F\x98\x80opqrstu\xE2\x82\xAC",
};

// Places the text in each string field that takes it. The full form also fills the optional
// members and uses the extremes of the number types; the other leaves the optionals empty, so that
// absent values are written too.
FileRecord record(const std::string& text, bool full) {
    FileRecord r;
    // The smallest 64-bit value is written as a subtraction because its positive part,
    // 9223372036854775808, doesn't fit the signed literal type.
    r.file.id = full ? -9223372036854775807LL - 1 : 7;
    r.file.source_id = 3;
    r.file.name = text;
    r.file.path = "/r/" + text;
    r.file.size = full ? 18446744073709551615ULL : 0;
    r.file.modified_at = -5;
    r.file.is_bundle = full;
    if (full) {
        r.file.extension = text;
        r.file.archive_id = 11;
        r.file.archive_path = text;
        r.file.remote_id = text;
        r.file.mime_type = text;
        r.tags = {{1, text, 0}, {2, "b", 0}};
        r.label = models::color_label::ColorLabel{4, text, "red\n", 0, 0};
    }
    return r;
}

} // namespace

TEST(RecordsText, WritesTheBytesTheJsonValuesDumpTo) {
    std::vector<FileRecord> records;
    for (const auto& text : AWKWARD)
        for (bool full : {false, true}) records.push_back(record(text, full));
    // No records gives the empty array, one has no separator, and all twenty (ten texts, each in
    // two forms) have separators between them.
    for (std::size_t n : {std::size_t(0), std::size_t(1), records.size()}) {
        std::vector<FileRecord> some(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(n));
        auto text = mcp::tools::records_text(some);
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, mcp::tools::records_json(some).dump()) << n;
    }
}

namespace {

// The view borrows its text from the record, which has to outlive it.
persistence::files::IndexedFileView view_of(const models::indexed_file::IndexedFile& f) {
    // Takes the optional by reference: a copy would die on return and leave the string_view
    // dangling.
    auto text = [](const std::optional<std::string>& t) {
        return t ? std::optional<std::string_view>(*t) : std::nullopt;
    };
    return {f.id,
            f.source_id,
            f.name,
            text(f.extension),
            f.path,
            f.size,
            f.modified_at,
            f.archive_id,
            text(f.archive_path),
            text(f.remote_id),
            text(f.mime_type),
            f.is_bundle};
}

// The page written row by row, with its tags and labels looked up apart.
std::optional<std::string> page_text(const std::vector<FileRecord>& records) {
    mcp::tools::PageText page(records.size());
    mcp::tools::PageText::TagsByFile tags;
    mcp::tools::PageText::LabelsByFile labels;
    for (const auto& r : records) {
        // Rows go in first without tags or labels; finish joins those by file id. An id that is
        // absent from a map stands for a file with none.
        page.add_file(view_of(r.file));
        if (!r.tags.empty()) tags[r.file.id] = r.tags;
        if (r.label) labels[r.file.id] = *r.label;
    }
    return page.finish(tags, labels);
}

} // namespace

TEST(RecordsText, PagesWrittenRowByRowMatchTheRecordsText) {
    std::vector<FileRecord> records;
    std::int64_t id = 1;
    for (const auto& text : AWKWARD)
        for (bool full : {false, true}) {
            records.push_back(record(text, full));
            // record() gives only two different ids, so without this the map entries of one record
            // would overwrite those of another.
            records.back().file.id = id++; // the lookups key by id
        }
    for (std::size_t n : {std::size_t(0), std::size_t(1), records.size()}) {
        std::vector<FileRecord> some(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(page_text(some), mcp::tools::records_text(some)) << n;
    }
    // In the second text the lead byte \xC3 is at offset 15, the last of an eight-byte word, and
    // the "(" that wrongly follows it opens the next word.
    for (const char* bad : {"\xFF", "abcdefghijklmno\xC3("}) {
        // The bad text is tried in a row and in a tag, since the two reach the page at different
        // moments: one through add_file, the other in finish.
        auto in_file = record("ok", true), in_tag = record("ok", true);
        in_file.file.path = bad;
        in_tag.tags[0].name = bad;
        EXPECT_FALSE(page_text({in_file})) << bad;
        EXPECT_FALSE(page_text({in_tag})) << bad;
    }
}

TEST(RecordsText, LeavesTextThatIsNotUtf8ToTheLibraryWriter) {
    // In turn: a byte that never occurs in UTF-8, a sequence cut short, a surrogate, a lead byte
    // without its continuation, and a continuation without its lead.
    for (const char* bad :
         {"\xFF", "a\xC3", "\xED\xA0\x80" /* a surrogate */, "abcdefghijklmno\xC3(", "abcdefgh\x80ijklmnop"}) {
        auto r = record("ok", true);
        r.tags[1].name = bad;
        EXPECT_FALSE(mcp::tools::records_text({r})) << bad;
        // The library's writer then fails the call as before.
        EXPECT_EQ(mcp::tools::json_result(mcp::tools::records_json({r})).kind,
                  mcp::tools::ToolOutcome::Kind::ProtocolError);
    }
}

TEST(RecordsText, ResultLinesMatchTheEnvelopeWrittenThroughJsonValues) {
    using mcp::tools::ToolOutcome;
    // Ids are kept as the JSON text that came in. The last is 2^64, one more than an unsigned
    // 64-bit integer holds, so it comes back unchanged only if it is never converted to one.
    const mcp::jsonrpc::RequestId ids[] = {{"2"}, {R"("req-\"7\"")"}, {"18446744073709551616"}};
    std::vector<ToolOutcome> outcomes;
    for (const auto& text : AWKWARD) {
        outcomes.push_back({ToolOutcome::Kind::Success, text, 0});
        outcomes.push_back(mcp::tools::tool_error(text));
    }
    // Bad bytes must give the same line on both routes too, whether they sit within the first
    // eight bytes or after them.
    outcomes.push_back({ToolOutcome::Kind::Success, "bad \xFF byte", 0});
    outcomes.push_back({ToolOutcome::Kind::Success, "a longer text whose bad byte \xFF lies past a word", 0});
    for (const auto& id : ids)
        for (const auto& outcome : outcomes)
            EXPECT_EQ(mcp::jsonrpc::result_line(id, outcome),
                      mcp::jsonrpc::success_line(id, mcp::tools::call_result(outcome)))
                << id.wire << " " << outcome.text;
}
