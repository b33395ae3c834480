// Pages of a source's flat list read from kept positions match the plain
// ORDER BY … LIMIT … OFFSET read of the same rows, in every order and
// direction, with and without hidden files, whichever name indexes exist:
// on a list longer than several strides of kept positions, with many names
// equal but for case, hidden rows not only where names begin with '.',
// archive members and another source's rows around it, and rows written
// between the pages.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "helpers/built_catalogue.hpp"
#include "helpers/catalogue.hpp"
#include "persistence/listings/file_page_positions.hpp"
#include "persistence/listings/file_pages.hpp"
#include "persistence/schema/index_names.hpp"
#include "persistence/scopes/filtered_reads.hpp"

namespace {

using namespace quillmoor;
namespace listings = persistence::listings;
using models::SortColumn;
using models::SortDirection;
using persistence::Connection;
using Ids = std::vector<std::int64_t>;

// 3,000 rows of source 1: a fifth hidden by a leading '.', some more hidden
// by the flag alone; names in few spellings so that ties fill whole pages;
// sizes and dates in few values. Archive members of source 1 and the rows
// of source 2 are never listed.
constexpr const char* SEEK_ROWS = R"sql(
INSERT INTO sources (id, type, name, path, created_at) VALUES (1, 'local', 'a', '/r', 0), (2, 'local', 'b', '/s', 0);
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2999)
INSERT INTO files (source_id, name, extension, path, size, modified_at, is_hidden, parent_path)
SELECT 1, name, 'txt', '/r/d' || i || '/' || name, i % 7, i % 11, hidden, '/r/d' || i FROM (
  SELECT i, CASE i % 5 WHEN 0 THEN 'tie.txt' WHEN 1 THEN 'TIE.txt' WHEN 2 THEN '.dot' || (i % 13)
                      WHEN 3 THEN 'n' || (i % 97) ELSE 'Z' || (i % 41) END AS name,
         CASE WHEN i % 5 = 2 OR i % 17 = 0 THEN 1 ELSE 0 END AS hidden FROM n);
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 199)
INSERT INTO files (source_id, name, extension, path, size, modified_at, is_hidden, parent_path, archive_id,
                   archive_path)
SELECT 1, 'tie.txt', 'txt', '/r/d1/tie.txt!/m' || i, 1, 1, 0, '/r/d1', 1, 'm' || i FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 299)
INSERT INTO files (source_id, name, extension, path, size, modified_at, is_hidden, parent_path)
SELECT 2, 'tie.txt', 'txt', '/s/d' || i || '/tie.txt', 1, 1, i % 2, '/s/d' || i FROM n;
INSERT INTO color_labels (id, name, color_key, sort_order, created_at) VALUES (100, 'x', 'red', 1, 0),
    (101, 'y', 'blue', 0, 0);
INSERT INTO file_color_labels (file_id, color_label_id, created_at)
SELECT id, CASE id % 2 WHEN 0 THEN 100 ELSE 101 END, 0 FROM files WHERE source_id = 1 AND id % 3 = 0;
)sql";

// Rows that move every position: new names before all others, rows hidden
// and shown, rows gone.
constexpr const char* SEEK_CHANGES = R"sql(
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 299)
INSERT INTO files (source_id, name, extension, path, size, modified_at, is_hidden, parent_path)
SELECT 1, CASE i % 2 WHEN 0 THEN 'aaa' ELSE 'AAA' END, 'txt', '/r/new' || i || '/aaa', 3, 5, i % 3 = 0,
       '/r/new' || i FROM n;
UPDATE files SET is_hidden = 1 - is_hidden WHERE source_id = 1 AND archive_id IS NULL AND id % 23 = 0;
DELETE FROM files WHERE source_id = 1 AND archive_id IS NULL AND id % 31 = 0;
)sql";

// Which of the name indexes the catalogue has: all, the source-and-name
// index alone (before the one without hidden rows is built), or neither.
enum class NameIndexes { Both, TopNameOnly, None };

struct Order {
    SortColumn column;
    const char* key;   // what the reference sorts by, with the id last
    const char* shown; // the key as compared, for orders whose ties the page leaves open
};

const std::vector<Order> SEEK_ORDERS{
    {SortColumn::Name, "name COLLATE NOCASE {0}, id {0}", "name"},
    {SortColumn::Size, "size {0}, id {0}", "size"},
    {SortColumn::ModifiedAt, "modified_at {0}, id {0}", "modified_at"},
    {SortColumn::ColorLabel,
     "(SELECT cl.sort_order FROM file_color_labels fcl JOIN color_labels cl ON cl.id = fcl.color_label_id "
     "WHERE fcl.file_id = files.id) {0} NULLS LAST, name COLLATE NOCASE ASC, id {0}",
     "COALESCE((SELECT fcl.color_label_id FROM file_color_labels fcl WHERE fcl.file_id = files.id), '') || '|' || "
     "lower(name)"},
};

class FilePageSeeks : public ::testing::Test {
protected:
    quillmoor::testing::TempCatalogue catalogue;

    FilePageSeeks() {
        listings::forget_file_page_ends();
        exec(SEEK_ROWS);
    }

    void exec(const std::string& sql) {
        auto done = catalogue.db().with_connection_mut([&](Connection& c) { return c.execute_batch(sql); });
        ASSERT_TRUE(done) << done.error().display();
    }

    void use(NameIndexes indexes) {
        exec(fmt::format("DROP INDEX IF EXISTS {}; DROP INDEX IF EXISTS {};",
                         persistence::index_names::FILES_SOURCE_TOP_NAME,
                         persistence::index_names::FILES_SOURCE_SHOWN_NAME));
        if (indexes != NameIndexes::None) exec(persistence::index_names::CREATE_FILES_SOURCE_TOP_NAME);
        if (indexes == NameIndexes::Both) exec(persistence::index_names::CREATE_FILES_SOURCE_SHOWN_NAME);
        exec("ANALYZE");
    }

    Ids page(const listings::FilePageRequest& request) {
        auto& db = catalogue.db();
        auto mark = db.change_mark();
        auto rows =
            db.with_connection([&](Connection& c) { return listings::read_file_page_resuming(c, request, mark); });
        EXPECT_TRUE(rows) << rows.error().display();
        Ids ids;
        if (rows)
            for (const auto& f : *rows) ids.push_back(f.id);
        return ids;
    }

    // The whole list in the reference order, and each row's compared key.
    std::pair<Ids, std::map<std::int64_t, std::string>> reference(const Order& order, SortDirection dir, bool hidden) {
        auto sql =
            fmt::format("SELECT id, CAST({} AS TEXT) FROM files WHERE source_id = 1 AND archive_id IS NULL "
                        "AND (is_hidden = 0 OR ?1 = 1) ORDER BY {}",
                        order.shown, fmt::format(fmt::runtime(order.key), dir == SortDirection::Asc ? "ASC" : "DESC"));
        Ids ids;
        std::map<std::int64_t, std::string> keys;
        auto read = catalogue.db().with_connection([&](Connection& c) -> persistence::DbResult<void> {
            auto stmt = TRY(c.prepare(sql));
            TRY(stmt.bind_all(hidden));
            while (TRY(stmt.step())) {
                auto id = TRY(stmt.get<std::int64_t>(0));
                ids.push_back(id);
                keys[id] = TRY(stmt.get<std::optional<std::string>>(1)).value_or("");
            }
            return {};
        });
        EXPECT_TRUE(read) << read.error().display();
        return {ids, keys};
    }

    // Each page against the same rows of the reference: the very ids in name
    // order (ties by id), the keys in the other orders, whose ties the page's
    // statement leaves to SQLite as it always did.
    void expect_pages(const Order& order, SortDirection dir, bool hidden,
                      const std::vector<std::pair<std::uint64_t, std::uint64_t>>& pages) {
        auto [all, keys] = reference(order, dir, hidden);
        for (auto [offset, limit] : pages) {
            SCOPED_TRACE(fmt::format("offset {} limit {} of {}", offset, limit, all.size()));
            Ids expected(all.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(offset, all.size())),
                         all.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(offset + limit, all.size())));
            auto got = page({1, limit, offset, order.column, dir, hidden});
            if (order.column == SortColumn::Name) {
                EXPECT_EQ(got, expected);
                continue;
            }
            ASSERT_EQ(got.size(), expected.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                ASSERT_TRUE(keys.contains(got[i])) << got[i];
                EXPECT_EQ(keys[got[i]], keys[expected[i]]) << "row " << i;
            }
        }
    }
};

// Pages in turn to past the end, then jumps around the positions kept every
// 1024 rows (either side of a boundary, backwards, long pages over several,
// past the end).
std::vector<std::pair<std::uint64_t, std::uint64_t>> page_course() {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    for (std::uint64_t offset = 0; offset < 3200; offset += 250) out.emplace_back(offset, 250);
    for (std::uint64_t offset : {2047, 1023, 1024, 1025, 0, 2600, 2048, 1, 2399, 2400, 2401, 5000})
        out.emplace_back(offset, 37);
    out.emplace_back(100, 2500);
    out.emplace_back(2047, 1);
    return out;
}

TEST_F(FilePageSeeks, EveryOrderMatchesTheOffsetReadWhicheverNameIndexesExist) {
    for (auto indexes : {NameIndexes::Both, NameIndexes::TopNameOnly, NameIndexes::None}) {
        use(indexes);
        for (const auto& order : SEEK_ORDERS)
            for (auto dir : {SortDirection::Asc, SortDirection::Desc})
                for (bool hidden : {false, true}) {
                    SCOPED_TRACE(fmt::format("indexes {}, order {}, {}, hidden {}", static_cast<int>(indexes),
                                             order.shown, dir == SortDirection::Asc ? "asc" : "desc", hidden));
                    listings::forget_file_page_ends();
                    expect_pages(order, dir, hidden, page_course());
                }
    }
}

// The count that keeps the list's positions as it goes answers the count,
// and the pages after it read from those positions: descending ones from the
// mirrored ascending rows.
TEST_F(FilePageSeeks, TheCountKeepingPositionsCountsTheListAndItsPagesFollow) {
    for (auto indexes : {NameIndexes::Both, NameIndexes::TopNameOnly, NameIndexes::None}) {
        use(indexes);
        for (bool hidden : {false, true}) {
            SCOPED_TRACE(fmt::format("indexes {}, hidden {}", static_cast<int>(indexes), hidden));
            listings::forget_file_page_ends();
            auto& db = catalogue.db();
            auto mark = db.change_mark();
            auto counted = db.with_connection(
                [&](Connection& c) { return listings::read_file_count_keeping_positions(c, 1, hidden, mark); });
            ASSERT_TRUE(counted) << counted.error().display();
            EXPECT_EQ(*counted, reference(SEEK_ORDERS[0], SortDirection::Asc, hidden).first.size());
            expect_pages(SEEK_ORDERS[0], SortDirection::Desc, hidden, page_course());
            expect_pages(SEEK_ORDERS[0], SortDirection::Asc, hidden, page_course());
        }
    }
}

TEST_F(FilePageSeeks, RowsWrittenBetweenPagesMoveThePagesAsTheOffsetReadDoes) {
    use(NameIndexes::Both);
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> deep{{2100, 100}, {1030, 50}, {2950, 100}};
    for (auto dir : {SortDirection::Asc, SortDirection::Desc})
        for (bool hidden : {false, true}) {
            SCOPED_TRACE(fmt::format("{}, hidden {}", dir == SortDirection::Asc ? "asc" : "desc", hidden));
            listings::forget_file_page_ends();
            expect_pages(SEEK_ORDERS[0], dir, hidden, deep);
        }
    exec(SEEK_CHANGES);
    auto& db = catalogue.db();
    auto mark = db.change_mark();
    auto counted = db.with_connection(
        [&](Connection& c) { return listings::read_file_count_keeping_positions(c, 1, false, mark); });
    ASSERT_TRUE(counted);
    EXPECT_EQ(*counted, reference(SEEK_ORDERS[0], SortDirection::Asc, false).first.size());
    for (auto dir : {SortDirection::Asc, SortDirection::Desc})
        for (bool hidden : {false, true}) {
            SCOPED_TRACE(
                fmt::format("after the writes, {}, hidden {}", dir == SortDirection::Asc ? "asc" : "desc", hidden));
            expect_pages(SEEK_ORDERS[0], dir, hidden, deep);
            expect_pages(SEEK_ORDERS[0], dir, hidden, page_course());
        }
}

// The files search by name walks each source's name index, merged: without
// hidden files through the index of shown names. Its pages hold the
// names of the plain sorted read, every row once.
TEST_F(FilePageSeeks, SearchPagesByNameMatchTheSortedReadWithTheHiddenIndex) {
    use(NameIndexes::Both);
    for (bool hidden : {false, true})
        for (auto dir : {SortDirection::Asc, SortDirection::Desc}) {
            SCOPED_TRACE(fmt::format("{}, hidden {}", dir == SortDirection::Asc ? "asc" : "desc", hidden));
            std::vector<std::string> expected;
            auto read = catalogue.db().with_connection([&](Connection& c) -> persistence::DbResult<void> {
                auto stmt = TRY(c.prepare(fmt::format("SELECT lower(name) FROM files WHERE archive_id IS NULL AND "
                                                      "(is_hidden = 0 OR ?1 = 1) ORDER BY name COLLATE NOCASE {}",
                                                      dir == SortDirection::Asc ? "ASC" : "DESC")));
                TRY(stmt.bind_all(hidden));
                while (TRY(stmt.step())) expected.push_back(TRY(stmt.get<std::string>(0)));
                return {};
            });
            ASSERT_TRUE(read) << read.error().display();
            std::vector<std::string> got;
            Ids ids;
            for (std::uint64_t offset = 0; offset < expected.size() + 100; offset += 400) {
                auto where = persistence::scopes::build_where_conditions({}, hidden);
                ASSERT_TRUE(where);
                auto rows = catalogue.db().with_connection([&](Connection& c) {
                    return persistence::scopes::read_filtered_files(c, *where, 400, offset, SortColumn::Name, dir);
                });
                ASSERT_TRUE(rows) << rows.error().display();
                for (const auto& f : *rows) {
                    std::string name = f.name;
                    std::ranges::transform(name, name.begin(), [](char ch) {
                        return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
                    });
                    got.push_back(name);
                    ids.push_back(f.id);
                }
            }
            EXPECT_EQ(got, expected);
            std::ranges::sort(ids);
            EXPECT_EQ(std::ranges::adjacent_find(ids), ids.end());
        }
}

// The walked statements seek the index they name and read in its order,
// with no sort of their own, on a catalogue the program built, whatever
// statistics it holds; without hidden rows the walk never meets one. (The
// rows passed over are not read from the table: the index holds the name
// and the id, and its condition is the statement's.)
TEST(FilePageSeekPlans, WalksSeekTheirIndexWithoutSortingInEveryStatisticsState) {
    using quillmoor::testing::Statistics;
    quillmoor::testing::BuiltCatalogue catalogue;
    struct Walked {
        listings::NameWalk walk;
        const char* seek;
    };
    const std::vector<Walked> walks{
        {listings::NameWalk::ShownRows, "INDEX idx_files_source_shown_name (source_id=?"},
        {listings::NameWalk::AllRows, "INDEX idx_files_source_top_name (source_id=?"},
    };
    for (auto statistics : {Statistics::None, Statistics::Optimize, Statistics::Full}) {
        catalogue.set_statistics(statistics);
        for (const auto& walked : walks)
            for (auto dir : {SortDirection::Asc, SortDirection::Desc})
                for (bool after : {false, true})
                    for (const auto& sql : {listings::name_page_sql(walked.walk, dir, after),
                                            listings::name_key_sql(walked.walk, dir, after)}) {
                        auto plan = catalogue.plan(sql);
                        SCOPED_TRACE(
                            fmt::format("{}:\n{}\n{}", quillmoor::testing::statistics_name(statistics), sql, plan));
                        EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos);
                        EXPECT_NE(plan.find(walked.seek), std::string::npos);
                    }
        for (auto dir : {SortDirection::Asc, SortDirection::Desc}) {
            auto where = persistence::scopes::build_where_conditions({}, false);
            ASSERT_TRUE(where);
            auto merged = persistence::scopes::filter_query_merged_by_source(
                *where, {catalogue.sources().local, catalogue.sources().cloud, catalogue.sources().share}, 200, 0, dir,
                persistence::scopes::NameIndex::ShownRows);
            auto plan = catalogue.plan(merged.sql);
            SCOPED_TRACE(fmt::format("search by name, {}:\n{}", quillmoor::testing::statistics_name(statistics), plan));
            EXPECT_NE(plan.find("idx_files_source_shown_name (source_id=?)"), std::string::npos);
            EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos);
        }
        // The count reads an index, never the table.
        for (bool hidden : {false, true}) {
            auto plan = catalogue.plan(listings::file_count_sql(hidden, true));
            SCOPED_TRACE(fmt::format("count, hidden {}, {}:\n{}", hidden,
                                     quillmoor::testing::statistics_name(statistics), plan));
            EXPECT_NE(plan.find(hidden ? "idx_files_source_top_name (source_id=?)"
                                       : "idx_files_source_shown_name (source_id=?)"),
                      std::string::npos);
        }
    }
}

} // namespace
