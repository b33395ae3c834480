// Which plan a page by name of a name query takes: walks of the
// source-and-name index for a word in many names, which fill the page after a
// few rows, and the scan (or the name index's candidates) for a rare one.
#include <string>

#include <gtest/gtest.h>

#include "helpers/catalogue.hpp"
#include "persistence/schema/index_names.hpp"
#include "persistence/schema/name_trigrams.hpp"
#include "persistence/scopes/filtered_reads.hpp"
#include "persistence/scopes/name_candidates.hpp"
#include "persistence/scopes/name_walk.hpp"
#include "support/error.hpp"

namespace {

using namespace quillmoor;
namespace scopes = persistence::scopes;
using persistence::Connection;
using persistence::DbResult;

constexpr int WALK_ROWS = 6000;

// Every second name holds "ka"; "zorbit" is in three; "kalo" is in every tenth.
class NameWalkChoice : public ::testing::Test {
protected:
    quillmoor::testing::TempCatalogue catalogue;

    void SetUp() override {
        auto ready = catalogue.db().with_connection_mut([](Connection& c) -> DbResult<void> {
            TRY(c.execute_batch(persistence::index_names::CREATE_FILES_SOURCE_TOP_NAME));
            TRY(c.execute("INSERT INTO sources (id, type, name, path, created_at) VALUES (1, 'local', 's', '/s', 0)"));
            TRY(c.execute_batch("BEGIN"));
            for (int i = 0; i < WALK_ROWS; ++i) {
                std::string name = "file " + std::to_string(i);
                if (i % 2 == 0) name += " ka";
                if (i % 10 == 0) name += " kalo";
                if (i % 2000 == 1) name += " zorbit";
                TRY(c.execute("INSERT INTO files (source_id, name, extension, path, size, modified_at, parent_path) "
                              "VALUES (1, ?1, '', '/s/' || ?1, 0, 0, '/s')",
                              name));
            }
            TRY(c.execute_batch("COMMIT"));
            return {};
        });
        ASSERT_TRUE(ready) << ready.error().display();
    }

    // Whether a first page of 100 by name walks, under the read's own plan.
    bool walks(const std::string& query) {
        models::scope::FilterCriteria filters;
        filters.search_text = query;
        auto where = scopes::build_where_conditions(filters, false).value();
        auto pays = catalogue.db().with_connection([&](Connection& c) -> DbResult<bool> {
            auto candidates = TRY(scopes::name_candidate_rows(c, where));
            return scopes::name_walk_pays(c, where, {1}, 100, models::SortDirection::Asc, candidates);
        });
        EXPECT_TRUE(pays) << pays.error().display();
        return pays.value_or(false);
    }
};

TEST_F(NameWalkChoice, ABroadWordWalksAndARareOneIsScanned) {
    EXPECT_TRUE(walks("ka"));
    EXPECT_TRUE(walks("kalo"));
    EXPECT_FALSE(walks("zorbit"));
    EXPECT_FALSE(walks("nowhere"));
    EXPECT_FALSE(walks("NOT file"));
    // The name index knows a rare word's few candidates and keeps it from the walk.
    ASSERT_TRUE(persistence::name_trigrams::build_name_trigram_index(catalogue.db()));
    EXPECT_TRUE(walks("ka"));
    EXPECT_FALSE(walks("zorbit"));
}

TEST_F(NameWalkChoice, TheSampleCountsTheFirstRowsOfTheWalk) {
    models::scope::FilterCriteria filters;
    filters.search_text = "ka";
    auto where = scopes::build_where_conditions(filters, false).value();
    auto sample = catalogue.db().with_connection([&](Connection& c) {
        return scopes::sample_name_walk(c, where, {1, 2}, models::SortDirection::Desc);
    });
    ASSERT_TRUE(sample) << sample.error().display();
    // Source 2 has no rows, so its walk ends at once; source 1's does not.
    EXPECT_FALSE(sample->exhausted);
    EXPECT_EQ(sample->seen, scopes::WALK_PROBE_ROWS / 2);
    EXPECT_GT(sample->matched, sample->seen / 4);
    EXPECT_LT(sample->matched, sample->seen);
}

// A page whose walk and scan differ in cost still answers the same rows in the same order.
TEST_F(NameWalkChoice, EitherPlanAnswersTheSamePage) {
    for (const char* query : {"ka", "kalo", "zorbit", "NOT ka"}) {
        SCOPED_TRACE(query);
        models::scope::FilterCriteria filters;
        filters.search_text = query;
        auto where = scopes::build_where_conditions(filters, false).value();
        auto names = [](const auto& rows) {
            std::vector<std::string> out;
            if (rows)
                for (const auto& row : *rows) out.push_back(row.name);
            return out;
        };
        auto pages = catalogue.db().with_connection([&](Connection& c) -> DbResult<bool> {
            auto sorted = names(scopes::read_filtered_files(
                c, scopes::filter_query_for(where, 100, 40, models::SortColumn::Name, models::SortDirection::Asc)));
            auto chosen = names(
                scopes::read_filtered_files(c, where, 100, 40, models::SortColumn::Name, models::SortDirection::Asc));
            EXPECT_EQ(chosen, sorted);
            EXPECT_FALSE(sorted.empty() && std::string(query) != "zorbit");
            return true;
        });
        ASSERT_TRUE(pages);
    }
}

// Hidden files sort first by name (".cache …"): a walk that leaves them out
// reads through them, and the choice looks past them at the rows the page
// holds, instead of finding none and sorting the whole catalogue.
TEST(NameWalkPastHiddenFiles, ABroadWordStillWalksAndAnswersTheSortedPage) {
    quillmoor::testing::TempCatalogue catalogue;
    auto ready = catalogue.db().with_connection_mut([](Connection& c) -> DbResult<void> {
        TRY(c.execute_batch(persistence::index_names::CREATE_FILES_SOURCE_TOP_NAME));
        TRY(c.execute("INSERT INTO sources (id, type, name, path, created_at) VALUES (1, 'local', 's', '/s', 0)"));
        TRY(c.execute_batch("BEGIN"));
        for (int i = 0; i < 2 * WALK_ROWS; ++i) {
            bool hidden = i < WALK_ROWS / 2;
            std::string name = hidden ? ".cache " + std::to_string(i) : "file " + std::to_string(i);
            if (!hidden && i % 2 == 0) name += " ka";
            TRY(c.execute("INSERT INTO files (source_id, name, extension, path, size, modified_at, parent_path, "
                          "is_hidden) VALUES (1, ?1, '', '/s/' || ?1, 0, 0, '/s', ?2)",
                          name, hidden));
        }
        TRY(c.execute_batch("COMMIT"));
        return {};
    });
    ASSERT_TRUE(ready) << ready.error().display();
    models::scope::FilterCriteria filters;
    filters.search_text = "ka";
    auto where = scopes::build_where_conditions(filters, false).value();
    auto read = catalogue.db().with_connection([&](Connection& c) -> DbResult<void> {
        auto candidates = TRY(scopes::name_candidate_rows(c, where));
        EXPECT_TRUE(TRY(scopes::name_walk_pays(c, where, {1}, 100, models::SortDirection::Asc, candidates)));
        auto sorted = TRY(scopes::read_filtered_files(
            c, scopes::filter_query_for(where, 100, 0, models::SortColumn::Name, models::SortDirection::Asc)));
        auto walked = TRY(scopes::read_filtered_files(
            c, scopes::filter_query_merged_by_source(where, {1}, 100, 0, models::SortDirection::Asc)));
        EXPECT_EQ(walked.size(), 100u);
        EXPECT_EQ(walked.size(), sorted.size());
        for (std::size_t i = 0; i < std::min(walked.size(), sorted.size()); ++i)
            EXPECT_EQ(walked[i].name, sorted[i].name);
        return {};
    });
    ASSERT_TRUE(read) << read.error().display();
    // With the name index the head is weighed against the candidates: a word
    // in every visible name still walks past the hidden files.
    ASSERT_TRUE(persistence::name_trigrams::build_name_trigram_index(catalogue.db()));
    filters.search_text = "file";
    where = scopes::build_where_conditions(filters, false).value();
    auto walks = catalogue.db().with_connection([&](Connection& c) -> DbResult<bool> {
        auto candidates = TRY(scopes::name_candidate_rows(c, where));
        EXPECT_TRUE(candidates.has_value());
        return scopes::name_walk_pays(c, where, {1}, 100, models::SortDirection::Asc, candidates);
    });
    ASSERT_TRUE(walks) << walks.error().display();
    EXPECT_TRUE(*walks);
}

} // namespace
