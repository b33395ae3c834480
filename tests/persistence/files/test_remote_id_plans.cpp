// Every per-item lookup by remote id seeks the remote-id index, on a
// catalogue the program built, whatever statistics it holds: without them
// the planner once read every row of the source for each synced item.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "helpers/built_catalogue.hpp"
#include "persistence/files/remote_id_sql.hpp"
#include "persistence/sources/counts.hpp"

namespace {

using namespace quillmoor;
namespace files = persistence::files;
using quillmoor::testing::Statistics;

struct Lookup {
    const char* what;
    std::string sql;
};

std::vector<Lookup> remote_id_lookups() {
    return {
        {"row by remote id", files::SELECT_ID_BY_REMOTE_ID},
        {"deletion by remote id", files::DELETE_BY_REMOTE_ID},
        {"count of a deletion by remote id",
         persistence::counts::rows_removed_sql(files::REMOTE_ID_CONDITION, files::FILES_BY_REMOTE_ID)},
        {"source holding a remote id", files::SOURCE_HOLDS_REMOTE_ID},
        {"stale ids of a reconciliation",
         fmt::format("DELETE FROM {} WHERE {}", files::FILES_BY_REMOTE_ID, files::remote_id_list_condition(3))},
        {"count of stale ids",
         persistence::counts::rows_removed_sql(files::remote_id_list_condition(3), files::FILES_BY_REMOTE_ID)},
    };
}

TEST(RemoteIdPlans, SeekTheRemoteIdIndexInEveryStatisticsState) {
    quillmoor::testing::BuiltCatalogue catalogue;
    for (auto statistics : {Statistics::None, Statistics::Optimize, Statistics::Full}) {
        catalogue.set_statistics(statistics);
        for (const auto& lookup : remote_id_lookups()) {
            auto plan = catalogue.plan(lookup.sql);
            SCOPED_TRACE(
                fmt::format("{}, {}:\n{}", lookup.what, quillmoor::testing::statistics_name(statistics), plan));
            EXPECT_NE(plan.find("USING INDEX idx_files_remote_id (remote_id=?)"), std::string::npos);
            EXPECT_EQ(plan.find("SCAN files"), std::string::npos);
        }
    }
}

} // namespace
