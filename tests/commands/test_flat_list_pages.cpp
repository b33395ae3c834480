/*
 * Compares flat-list pages from the get_files command with the same pages read by offset through
 * read_file_page. The command may resume from a remembered page end, and that memory lives outside
 * the catalogue, so tests clear it and then build it up by reading pages in a chosen order. Pages
 * are reduced to row ids, which makes a lost, repeated or misplaced row show up as a plain
 * difference. The tests cover reading in turn, writes between pages, and requests that do not
 * continue the previous page.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "helpers/listing_fixture.hpp"
#include "persistence/listings/file_page_positions.hpp"
#include "persistence/listings/file_pages.hpp"
#include "persistence/schema/index_names.hpp"

using namespace quillmoor;
using support::json::Json;

namespace {

using Ids = std::vector<std::int64_t>;

// Flat-list pages read one after the other, each starting where the last
// ended, against the same pages read by offset alone.
class FlatListPages : public ::testing::Test {
protected:
    quillmoor::testing::ListingCatalogue catalogue;

    FlatListPages() {
        // The call takes no catalogue, so ends left by an earlier test could otherwise be applied
        // to this new one.
        persistence::listings::forget_file_page_ends();
        // Names equal but for case, in several folders, so ties straddle pages.
        for (int i = 0; i < 24; ++i) {
            // Rows 0, 1 and 2 become tie.txt, TIE.txt and Tie.TXT, and the pattern repeats to give
            // eight of each spelling.
            const char* name = i % 3 == 0 ? "tie.txt" : (i % 3 == 1 ? "TIE.txt" : "Tie.TXT");
            catalogue.add_file(1, fmt::format("/r/t{}/{}", i, name), i, i % 5 == 0);
        }
        catalogue.recount();
        catalogue.exec(persistence::index_names::CREATE_FILES_SOURCE_TOP_NAME);
        // ANALYZE runs after the rows and the index exist, so the planner's statistics describe
        // both.
        catalogue.exec("ANALYZE");
    }

    // A failed call is reported here and then yields an empty list, which could otherwise pass for
    // a page beyond the end.
    Ids page(Json args) {
        auto out = catalogue.call("get_files", std::move(args));
        EXPECT_TRUE(out) << out.error();
        Ids ids;
        if (out)
            for (const auto& f : *out) ids.push_back(f["id"].get<std::int64_t>());
        return ids;
    }

    // The same page by offset alone, straight from the catalogue.
    Ids offset_page(const persistence::listings::FilePageRequest& request) {
        auto rows = catalogue.db().with_connection(
            [&](persistence::Connection& c) { return persistence::listings::read_file_page(c, request); });
        EXPECT_TRUE(rows) << rows.error().display();
        Ids ids;
        if (rows)
            for (const auto& f : *rows) ids.push_back(f.id);
        return ids;
    }
};

// Describes the same page as request_of() for equal arguments, one as command JSON and the other
// as the direct request. A change to one must be made to the other.
Json page_args(std::uint64_t limit, std::uint64_t offset, const char* dir, bool hidden, const char* sort = "name") {
    return Json{{"sourceId", 1},  {"limit", limit}, {"offset", offset},
                {"sortBy", sort}, {"sortDir", dir}, {"showHidden", hidden}};
}

// The fields are filled by position. Limit and offset have the same type, so swapping them would
// still compile. A direction other than "asc" becomes descending.
persistence::listings::FilePageRequest request_of(std::uint64_t limit, std::uint64_t offset, const char* dir,
                                                  bool hidden, models::SortColumn sort = models::SortColumn::Name) {
    return {1,
            limit,
            offset,
            sort,
            std::string_view(dir) == "asc" ? models::SortDirection::Asc : models::SortDirection::Desc,
            hidden};
}

} // namespace

TEST_F(FlatListPages, PagesReadInTurnMatchTheOffsetReadsWithOrWithoutTheNameIndex) {
    // The indexed pass has to come first, because the second pass drops the index and nothing in
    // this test creates it again.
    for (bool indexed : {true, false}) {
        if (!indexed) catalogue.exec(fmt::format("DROP INDEX {}", persistence::index_names::FILES_SOURCE_TOP_NAME));
        for (const char* dir : {"asc", "desc"})
            for (bool hidden : {false, true})
                for (std::uint64_t size : {1, 2, 7}) {
                    auto whole = offset_page(request_of(1000, 0, dir, hidden));
                    // The 24 tied names alone cannot reach this count, so the listing also holds
                    // other names, and the loops below have several pages to read at each size.
                    ASSERT_GT(whole.size(), 30u);
                    Ids paged;
                    // The bound goes one page size past the end, so the last request is always an
                    // empty page. With 31 rows and size 7, offset 28 returns three rows and offset
                    // 35 returns none.
                    for (std::uint64_t offset = 0; offset < whole.size() + size; offset += size) {
                        auto ids = page(page_args(size, offset, dir, hidden));
                        EXPECT_EQ(ids, offset_page(request_of(size, offset, dir, hidden)))
                            << dir << " hidden " << hidden << " size " << size << " offset " << offset;
                        paged.insert(paged.end(), ids.begin(), ids.end());
                    }
                    // Joining the pages must rebuild the whole listing, which catches a row
                    // skipped or repeated at a page boundary.
                    EXPECT_EQ(paged, whole)
                        << dir << " hidden " << hidden << " size " << size << " indexed " << indexed;
                }
    }
}

// A write between two pages moves rows across the remembered end; the next
// page is then what an offset read gives, never rows past a stale position.
TEST_F(FlatListPages, AWriteBetweenPagesLeavesTheNextPageAsTheOffsetReadGivesIt) {
    struct Case {
        const char* what;
        std::string sql;
    } cases[] = {
        {"a row added above the page", "INSERT INTO files (source_id, name, extension, path, size, modified_at, "
                                       "parent_path) VALUES (1, '0first.txt', 'txt', '/r/0first.txt', 1, 1, '/r')"},
        {"a row of the page deleted",
         "DELETE FROM files WHERE id = (SELECT MAX(id) FROM files WHERE name = 'TIE.txt')"},
        {"a row renamed past the end", "UPDATE files SET name = 'zzz.txt' WHERE name = 'a.txt'"},
        {"a row hidden", "UPDATE files SET is_hidden = 1 WHERE name = 'App.app'"},
    };
    // The writes add up, since the cases share one catalogue, but each case starts with no
    // remembered ends. Reading offsets 0 and 5 leaves an end at 10, the write follows, and the
    // page at 10 is then compared with a fresh offset read.
    for (const auto& c : cases) {
        persistence::listings::forget_file_page_ends();
        page(page_args(5, 0, "asc", false));
        page(page_args(5, 5, "asc", false));
        catalogue.exec(c.sql);
        EXPECT_EQ(page(page_args(5, 10, "asc", false)), offset_page(request_of(5, 10, "asc", false))) << c.what;
    }
}

TEST_F(FlatListPages, OtherOrdersAndJumpsReadByOffset) {
    // Both members of a case must describe the same page, or the comparison means nothing.
    struct Case {
        Json args;
        persistence::listings::FilePageRequest request;
    } cases[] = {
        {page_args(4, 4, "asc", false, "size"), request_of(4, 4, "asc", false, models::SortColumn::Size)},
        {page_args(4, 4, "desc", true, "modified_at"), request_of(4, 4, "desc", true, models::SortColumn::ModifiedAt)},
        // Page 12 after page 0 of size 4: no remembered end at 12.
        {page_args(4, 12, "asc", false), request_of(4, 12, "asc", false)},
        // The same start with another page size still resumes correctly.
        {page_args(9, 4, "asc", false), request_of(9, 4, "asc", false)},
    };
    // Leaves a remembered end at 4 for ascending names. The cases run in order and share what
    // earlier reads have remembered.
    page(page_args(4, 0, "asc", false));
    for (auto& c : cases) EXPECT_EQ(page(c.args), offset_page(c.request)) << c.args.dump();
}
