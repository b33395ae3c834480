#include <gtest/gtest.h>

#include "helpers/catalogue.hpp"
#include "helpers/job_fixtures.hpp"
#include "maintenance/maintenance_task.hpp"
#include "maintenance/space_reclaim.hpp"
#include "persistence/db/catalogue_copies.hpp"
#include "support/runtime.hpp"

using namespace quillmoor;
using namespace quillmoor::persistence;
using namespace quillmoor::testing::jobs;
using quillmoor::testing::TempCatalogue;

// Each pass returns 2,000 free pages, so the free list shows how many
// passes have run (a last pass may take what is left); short delays stand in
// for the two minutes and half hour.
TEST(MaintenanceTask, RunsAfterTheFirstDelayAndThenAtEveryInterval) {
    TempCatalogue catalogue;
    exec(catalogue.db(), "CREATE TABLE filler (b BLOB);"
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60) "
                         "INSERT INTO filler SELECT zeroblob(1048576) FROM n;"
                         "DROP TABLE filler;");
    auto free_pages = [&] { return store::page_stats(catalogue.db()).value().freelist_count; };
    auto before = free_pages();
    ASSERT_GT(before, 6000);

    support::Runtime runtime(2, 1);
    maintenance::spawn_periodic_maintenance(runtime, catalogue.db(),
                                            {std::chrono::milliseconds(20), std::chrono::milliseconds(20)});
    EXPECT_TRUE(wait_until([&] { return free_pages() <= before - 6000; }));
    runtime.stop();
    auto after = free_pages();
    EXPECT_TRUE(after == 0 || (before - after) % 2000 == 0) << before << " free pages became " << after;
    // The first pass also kept a copy of the catalogue; later ones within the day add none.
    auto copy = store::newest_copy(catalogue.db().path());
    ASSERT_TRUE(copy);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(store::copies_dir(catalogue.db().path())),
                            std::filesystem::directory_iterator()),
              1);
}
