// The name query over the trigram index selects exactly the rows of the plain
// scan, and a page by name read as walks of the source-and-name index holds
// the rows, in the order, of the page the scan sorts: every case of the query
// language's table and the cases the index itself makes delicate, on one
// catalogue whose index has fallen behind by a rename, a deletion and rows
// written after its last catch-up.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helpers/catalogue.hpp"
#include "persistence/schema/index_names.hpp"
#include "persistence/schema/name_trigrams.hpp"
#include "persistence/scopes/filtered_reads.hpp"
#include "persistence/scopes/name_candidates.hpp"
#include "query_language_cases.hpp"
#include "support/error.hpp"

namespace {

using namespace quillmoor;
namespace scopes = persistence::scopes;
using persistence::Connection;
using persistence::DbResult;

const std::vector<std::string> COVERED_NAMES = {
    "Report 2023.pdf",
    "final draft.docx",
    "old report.txt",
    "cat.png",
    "CAT_photo.jpg",
    "dog.png",
    "50% off.txt",
    "500 items",
    "a_b.txt",
    "axb.txt",
    "notes",
    "NOTE.md",
    "Or else",
    "a OR b.txt",
    "xy zw",
    "a\\b:c.txt",
    "café.txt",
    "CAFÉ.TXT",
    "Café au lait",
    "it's here",
    "one two three four",
    "w1 w2 w3 w63",
    "and more",
    "Repo rt",
    "REPORT_FINAL_DRAFT.doc",
    "kelvin \u212A.txt",
    "straße",
    "STRASSE",
    "\"quoted\".txt",
};
// Written after the catch-up: outside the index until the next one.
const std::vector<std::string> LATE_NAMES = {"late report.txt", "LATE CAT.png", "café late"};

// Queries beyond the table's: case folding past ASCII, wildcards inside long
// words, words the index can and cannot use side by side.
const std::vector<std::string> INDEX_QUERIES = {
    "CAFÉ",
    "café",
    "caf",
    "rep%rt",
    "rep_rt",
    "report draft",
    "report OR cat",
    "NOT report",
    "report NOT draft",
    "(report OR café) AND NOT old",
    "n \u212A",
    "n k",
    "STRASSE",
    "straße",
    "memo",
    "dog",
    "late",
    "\"quoted\"",
    "\"a OR b\" OR xy",
    "ab OR report",
    "%%% ___",
    "po_t",
    "report_final_draft",
    "\"one two three four\"",
};

class NameIndexPlan : public ::testing::Test {
protected:
    quillmoor::testing::TempCatalogue catalogue;

    void SetUp() override {
        ASSERT_TRUE(write("INSERT INTO sources (id, type, name, path, created_at) VALUES (1, 'local', 's', '/s', 0)"));
        ASSERT_TRUE(write(persistence::index_names::CREATE_FILES_SOURCE_TOP_NAME));
        for (const auto& name : COVERED_NAMES) add(name);
        ASSERT_TRUE(persistence::name_trigrams::build_name_trigram_index(catalogue.db()));
        // The index follows a covered row's rename and deletion by itself.
        ASSERT_TRUE(write("UPDATE files SET name = 'old memo.txt' WHERE name = 'old report.txt'"));
        ASSERT_TRUE(write("DELETE FROM files WHERE name = 'dog.png'"));
        for (const auto& name : LATE_NAMES) add(name);
    }

    DbResult<std::int64_t> write(const std::string& sql) {
        return catalogue.db().with_connection_mut([&](Connection& c) { return c.execute(sql); });
    }

    void add(const std::string& name) {
        auto added = catalogue.db().with_connection_mut([&](Connection& c) {
            return c.execute("INSERT INTO files (source_id, name, extension, path, size, modified_at, parent_path) "
                             "VALUES (1, ?1, '', '/s/' || ?1, 0, 0, '/s')",
                             name);
        });
        ASSERT_TRUE(added) << name;
    }

    // The names a query selects under one plan, by id; whether the index narrowed.
    std::pair<std::vector<std::string>, bool> select(const std::string& query, scopes::NamePlan plan) {
        models::scope::FilterCriteria filters;
        filters.search_text = query;
        auto context = scopes::current_build_context();
        context.name_plan = plan;
        auto where = scopes::build_where_conditions(filters, true, context);
        if (!where) return {{"<" + where.error() + ">"}, false};
        bool narrowed = false;
        auto files = catalogue.db().with_connection([&](Connection& c) -> DbResult<std::vector<std::string>> {
            narrowed = TRY(scopes::narrow_by_name_index(c, *where));
            auto rows = TRY(scopes::read_filtered_files(c, scopes::filter_query_for(*where, std::nullopt, std::nullopt,
                                                                                    models::SortColumn::Size,
                                                                                    models::SortDirection::Asc)));
            std::vector<std::string> names;
            for (const auto& row : rows) names.push_back(row.name);
            std::sort(names.begin(), names.end());
            return names;
        });
        if (!files) return {{"<" + files.error().display() + ">"}, narrowed};
        return {*files, narrowed};
    }

    using Page = std::vector<std::string>;
    static Page names_of(const DbResult<std::vector<models::indexed_file::IndexedFile>>& rows) {
        if (!rows) return {"<" + rows.error().display() + ">"};
        Page out;
        for (const auto& row : *rows) out.push_back(row.name);
        return out;
    }

    // A page by name under one name plan: sorted after the scan, walked in
    // index order, and as the read chooses between them.
    void expect_same_page(const std::string& query, scopes::NamePlan plan, std::optional<std::uint64_t> limit,
                          std::optional<std::uint64_t> offset, models::SortDirection dir) {
        SCOPED_TRACE(::testing::Message() << "limit " << limit.value_or(0) << " offset " << offset.value_or(0)
                                          << (dir == models::SortDirection::Asc ? " asc" : " desc"));
        models::scope::FilterCriteria filters;
        filters.search_text = query;
        auto context = scopes::current_build_context();
        context.name_plan = plan;
        auto built = scopes::build_where_conditions(filters, true, context);
        if (!built) return;
        auto pages = catalogue.db().with_connection([&](Connection& c) -> DbResult<std::array<Page, 3>> {
            auto narrowed = *built;
            TRY(scopes::narrow_by_name_index(c, narrowed));
            auto sorted = scopes::read_filtered_files(
                c, scopes::filter_query_for(narrowed, limit, offset, models::SortColumn::Name, dir));
            auto walked =
                scopes::read_filtered_files(c, scopes::filter_query_merged_by_source(*built, {1}, limit, offset, dir));
            auto chosen = scopes::read_filtered_files(c, *built, limit, offset, models::SortColumn::Name, dir);
            return std::array<Page, 3>{names_of(sorted), names_of(walked), names_of(chosen)};
        });
        ASSERT_TRUE(pages) << pages.error().display();
        EXPECT_EQ((*pages)[1], (*pages)[0]);
        EXPECT_EQ((*pages)[2], (*pages)[0]);
    }

    void expect_same_pages(const std::string& query) {
        SCOPED_TRACE(query);
        for (auto plan : {scopes::NamePlan::Scan, scopes::NamePlan::IndexCandidates}) {
            expect_same_page(query, plan, 100, std::nullopt, models::SortDirection::Asc);
            expect_same_page(query, plan, 2, 1, models::SortDirection::Asc);
            expect_same_page(query, plan, 3, std::nullopt, models::SortDirection::Desc);
            expect_same_page(query, plan, std::nullopt, std::nullopt, models::SortDirection::Asc);
        }
    }

    // The same rows under both plans, and the index used whenever it had candidates.
    void expect_same_rows(const std::string& query) {
        SCOPED_TRACE(query);
        auto [scanned, scan_narrowed] = select(query, scopes::NamePlan::Scan);
        auto [indexed, index_narrowed] = select(query, scopes::NamePlan::IndexCandidates);
        EXPECT_FALSE(scan_narrowed);
        EXPECT_EQ(indexed, scanned);
        auto compiled = scopes::compile_boolean_name_query(query);
        if (compiled && *compiled) {
            EXPECT_EQ(index_narrowed, (*compiled)->candidates.has_value());
        }
    }
};

TEST_F(NameIndexPlan, EveryCaseOfTheQueryLanguageSelectsTheSameRows) {
    for (const auto& c : quillmoor::testing::query_language_cases()) {
        SCOPED_TRACE(c.label);
        expect_same_rows(c.query);
        expect_same_pages(c.query);
    }
}

TEST_F(NameIndexPlan, QueriesTheIndexNarrowsSelectTheSameRows) {
    for (const auto& query : INDEX_QUERIES) {
        expect_same_rows(query);
        expect_same_pages(query);
    }
    // The cases above must have gone through the index, not around it.
    EXPECT_TRUE(select("memo", scopes::NamePlan::IndexCandidates).second);
    EXPECT_EQ(select("memo", scopes::NamePlan::IndexCandidates).first, (std::vector<std::string>{"old memo.txt"}));
    EXPECT_EQ(select("report", scopes::NamePlan::IndexCandidates).first,
              (std::vector<std::string>{"REPORT_FINAL_DRAFT.doc", "Report 2023.pdf", "late report.txt"}));
}

TEST_F(NameIndexPlan, ACatchUpCoversTheLateRowsAndChangesNoAnswer) {
    ASSERT_TRUE(persistence::name_trigrams::catch_up(catalogue.db()));
    auto uncovered =
        catalogue.db().with_connection([](Connection& c) { return persistence::name_trigrams::uncovered_rows(c); });
    ASSERT_TRUE(uncovered);
    EXPECT_EQ(*uncovered, 0);
    for (const auto& query : INDEX_QUERIES) expect_same_rows(query);
}

// A rebuilt files table has lost the triggers: the reads stop using the
// index, and building it again starts it afresh.
TEST_F(NameIndexPlan, AnIndexWithoutItsTriggersIsNotUsedAndIsBuiltAgain) {
    ASSERT_TRUE(write("DROP TRIGGER files_name_trigrams_after_rename"));
    ASSERT_TRUE(write("UPDATE files SET name = 'renamed unseen' WHERE name = 'cat.png'"));
    EXPECT_FALSE(select("unseen", scopes::NamePlan::IndexCandidates).second);
    EXPECT_EQ(select("unseen", scopes::NamePlan::IndexCandidates).first, (std::vector<std::string>{"renamed unseen"}));
    ASSERT_TRUE(persistence::name_trigrams::build_name_trigram_index(catalogue.db()));
    EXPECT_TRUE(select("unseen", scopes::NamePlan::IndexCandidates).second);
    expect_same_rows("unseen");
    expect_same_rows("report OR cat");
}

} // namespace
