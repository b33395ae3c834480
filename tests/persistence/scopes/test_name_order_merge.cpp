// A listing by name read as one index walk per source, merged, gives the rows
// and the order of the single statement that sorts them all.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helpers/catalogue.hpp"
#include "models/scope.hpp"
#include "persistence/schema/index_names.hpp"
#include "persistence/scopes/filtered_reads.hpp"
#include "support/error.hpp"

namespace {

using namespace quillmoor;
namespace scopes = persistence::scopes;
using models::SortDirection;
using persistence::Connection;
using persistence::DbResult;
using Names = std::vector<std::string>;

// The names of the three sources interleave when sorted, so reading one source after another
// cannot give the right order. Two of the ten top-level files, cherry and elder, are hidden: a
// listing has 8 rows without hidden files and 10 with them. The archive member aardvark would come
// before them all if a plan let it in.
class NameOrderMerge : public ::testing::Test {
protected:
    quillmoor::testing::TempCatalogue catalogue;

    void SetUp() override {
        auto ready = catalogue.db().with_connection_mut([](Connection& c) -> DbResult<void> {
            TRY(c.execute_batch(persistence::index_names::CREATE_FILES_SOURCE_TOP_NAME));
            TRY(c.execute_batch("INSERT INTO sources (id, type, name, path, created_at, sync_status) VALUES "
                                "(1, 'local', 'one', '/1', 0, NULL), (2, 'local', 'two', '/2', 0, 'idle'), "
                                "(3, 'local', 'three', '/3', 0, 'disconnected')"));
            // Names interleave across the sources and differ in case only in their order.
            const char* rows[][3] = {{"1", "apple", "0"},       {"2", "Banana", "0"}, {"1", "cherry", "1"},
                                     {"2", "apricot", "0"},     {"1", "Date", "0"},   {"3", "avocado", "0"},
                                     {"2", "elder", "1"},       {"1", "Fig", "0"},    {"2", "grape", "0"},
                                     {"1", "banana split", "0"}};
            // The source id is bound once as ?1 and reused to build both paths, so apple of source
            // 1 lands at /1/apple with parent /1.
            for (const auto& row : rows)
                TRY(c.execute("INSERT INTO files (source_id, name, extension, path, size, modified_at, is_hidden, "
                              "parent_path) VALUES (?1, ?2, '', '/' || ?1 || '/' || ?2, 0, 0, ?3, '/' || ?1)",
                              std::stoll(row[0]), std::string(row[1]), std::stoll(row[2])));
            // An archive member never lists.
            TRY(c.execute("INSERT INTO files (source_id, name, extension, path, size, modified_at, archive_id, "
                          "archive_path) SELECT 1, 'aardvark', '', '/1/apple!/aardvark', 0, 0, id, 'aardvark' "
                          "FROM files WHERE name = 'apple'"));
            return {};
        });
        ASSERT_TRUE(ready) << ready.error().display();
    }

    // An error becomes a single bracketed message, so a failed read shows its cause in the
    // comparison and is not mistaken for an empty page, such as the one for the absent source 9.
    Names names_of(const DbResult<std::vector<models::indexed_file::IndexedFile>>& rows) {
        if (!rows) return {"<" + rows.error().display() + ">"};
        Names out;
        for (const auto& row : *rows) out.push_back(row.name);
        return out;
    }
};

TEST_F(NameOrderMerge, PagesMatchTheSortedStatement) {
    // The offset counts rows of the merged order, not of each source: limit 3 with offset 2 means
    // rows 3 to 5 of the whole, and one source might have to supply all of the first five. Offset
    // 5 without a limit reads to the end, leaving 3 of the 8 visible rows.
    struct Case {
        const char* filters;
        bool show_hidden;
        std::optional<std::uint64_t> limit;
        std::optional<std::uint64_t> offset;
        SortDirection dir;
    } cases[] = {
        {"{}", false, 500, 0, SortDirection::Asc},
        {"{}", true, 500, 0, SortDirection::Asc},
        {"{}", true, 3, 2, SortDirection::Asc},
        {"{}", true, 4, 1, SortDirection::Desc},
        {"{}", false, std::nullopt, 5, SortDirection::Asc},
        {"{}", false, std::nullopt, std::nullopt, SortDirection::Desc},
        {R"({"sourceIds":[2,3]})", true, 500, 0, SortDirection::Asc},
        {R"({"sourceIds":[9]})", true, 500, 0, SortDirection::Asc},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.filters << " hidden " << c.show_hidden);
        auto filters = models::scope::filter_criteria_from_text(c.filters);
        ASSERT_TRUE(filters);
        auto where = scopes::build_where_conditions(*filters, c.show_hidden).value();
        EXPECT_FALSE(where.selective);
        auto expected = catalogue.db().with_connection([&](Connection& conn) {
            return scopes::read_filtered_files(
                conn, scopes::filter_query_for(where, c.limit, c.offset, models::SortColumn::Name, c.dir));
        });
        // All three sources are passed even when the filter keeps fewer, so the conditions still
        // have to drop source 1 for [2,3] and everything for [9].
        auto merged = catalogue.db().with_connection([&](Connection& conn) {
            return scopes::read_filtered_files(
                conn, scopes::filter_query_merged_by_source(where, {1, 2, 3}, c.limit, c.offset, c.dir));
        });
        // This overload gets the conditions instead of a finished query and settles the plan
        // itself; its page must equal the sorted one whichever plan it takes.
        auto read = catalogue.db().with_connection([&](Connection& conn) {
            return scopes::read_filtered_files(conn, where, c.limit, c.offset, models::SortColumn::Name, c.dir);
        });
        EXPECT_EQ(names_of(merged), names_of(expected));
        EXPECT_EQ(names_of(read), names_of(expected));
    }
}

// A source filter leaves the conditions unselective, and so does search text made of spaces, which
// counts as no search. Real search text, a type, a path prefix or a tag sets the flag. Hidden
// files are excluded in each case, and the empty filter shows that this alone does not set it.
TEST(NameOrderMergeChoice, OnlyConditionsThatKeepMostRowsReadInIndexOrder) {
    struct Case {
        const char* filters;
        bool selective;
    } cases[] = {
        {"{}", false},
        {R"({"sourceIds":[1]})", false},
        {R"({"searchText":"  "})", false},
        {R"({"searchText":"a"})", true},
        {R"({"typeFilters":["pdf"]})", true},
        {R"({"pathPrefixes":["/1"]})", true},
        {R"({"tagFilter":{"tagIds":[1],"mode":"or"}})", true},
    };
    for (const auto& c : cases) {
        auto filters = models::scope::filter_criteria_from_text(c.filters);
        ASSERT_TRUE(filters) << c.filters;
        EXPECT_EQ(scopes::build_where_conditions(*filters, false)->selective, c.selective) << c.filters;
    }
}

} // namespace
