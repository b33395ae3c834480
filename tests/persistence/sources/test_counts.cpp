/*
 * Checks the arithmetic that keeps each source's stored file_count equal to its real number of
 * file rows. A caller counts what a delete will remove, cascades included, then deletes and
 * applies the negative count as a delta in the same transaction. The tests compare predicted
 * counts with real deletes and follow the stored count through deltas. Most start from the same
 * seeded rows, whose stored counts of 6 and 1 are correct.
 */
#include <gtest/gtest.h>

#include "helpers/catalogue.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/sources/counts.hpp"
#include "support/error.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
namespace counts = quillmoor::persistence::counts;
using persistence::Connection;
using persistence::DbResult;

namespace {

// Source 1: a folder with a file, an archive holding an archive holding a
// file, and a top file. Source 2: one file at the same path as source 1's.
constexpr const char* ROWS = R"sql(
INSERT INTO sources (id, type, name, path, file_count, created_at) VALUES
    (1, 'local', 'one', '/r', 6, 0), (2, 'local', 'two', '/s', 1, 0);
INSERT INTO files (id, source_id, name, path, size, modified_at, archive_id) VALUES
    (1, 1, 'a.txt', '/r/dir/a.txt', 1, 0, NULL),
    (2, 1, 'outer.zip', '/r/dir/outer.zip', 1, 0, NULL),
    (3, 1, 'inner.zip', '/r/dir/outer.zip/inner.zip', 1, 0, 2),
    (4, 1, 'deep.txt', '/r/dir/outer.zip/inner.zip/deep.txt', 1, 0, 3),
    (5, 1, 'dir_x', '/r/dir_x', 1, 0, NULL),
    (6, 1, 'top.txt', '/r/top.txt', 1, 0, NULL),
    (7, 2, 'top.txt', '/r/top.txt', 1, 0, NULL);
INSERT INTO tags (id, name, created_at) VALUES (1, 't', 0);
INSERT INTO file_tags (file_id, tag_id, created_at) VALUES (4, 1, 0);
)sql";

// Seeds the rows and runs f on the same writing connection. A seeding error skips f and fails the
// assertion below. An ASSERT inside f leaves f alone, so the calling test carries on after this
// helper returns.
template <class F> void on_seeded_writer(qmt::TempCatalogue& cat, F&& f) {
    auto result = cat.db().with_connection_mut([&](Connection& c) -> DbResult<void> {
        TRY(c.execute_batch(ROWS));
        f(c);
        return {};
    });
    ASSERT_TRUE(result) << result.error().display();
}

std::int64_t file_rows(Connection& c) { return *c.query_value<std::int64_t>("SELECT COUNT(*) FROM files"); }

} // namespace

// Each count must equal what the same DELETE then really removes,
// cascades through nested archives included.
TEST(Counts, RowsRemovedMatchWhatTheDeleteRemoves) {
    struct Case {
        const char* condition;
        std::vector<persistence::SqlValue> params;
        std::int64_t expected;
    };
    // Deleting outer.zip (id 2) takes inner.zip (3) and deep.txt (4) with it, hence 3. The /r/dir
    // prefix matches ids 1 to 4 but not dir_x, because the pattern has a slash after dir. In the
    // generation case the condition matches ids 1 to 3, and id 4 follows by cascade, which makes
    // 4. The last case gives 0 because path equality respects case.
    const Case cases[] = {
        {"source_id = ?1 AND path = ?2", {1, "/r/dir/outer.zip"}, 3},
        {"source_id = ?1 AND path = ?2 AND archive_id IS NULL", {1, "/r/top.txt"}, 1},
        {"source_id = ?1 AND (path = ?2 OR path LIKE ?3 ESCAPE '\\')", {1, "/r/dir", "/r/dir/%"}, 4},
        {"source_id = ?1 AND (path = ?2 OR path LIKE ?3 ESCAPE '\\')", {1, "/r/dir_", "/r/dir\\_/%"}, 0},
        {"source_id = ?1 AND path LIKE ?2", {2, "/r/%"}, 1},
        {"source_id = ?1 AND index_generation < ?2 AND id <= ?3", {1, 1, 3}, 4},
        {"source_id = ?1 AND path = ?2", {1, "/R/TOP.TXT"}, 0},
    };
    for (const auto& tc : cases) {
        // Each case deletes rows for real, so it needs its own catalogue; otherwise the later
        // expected counts would depend on the earlier cases.
        qmt::TempCatalogue cat;
        on_seeded_writer(cat, [&](Connection& c) {
            auto counted = counts::count_rows_removed_by(c, tc.condition, tc.params);
            ASSERT_TRUE(counted) << tc.condition << ": " << counted.error().display();
            EXPECT_EQ(*counted, tc.expected) << tc.condition;
            std::int64_t before = file_rows(c);
            auto del = *c.prepare(std::string("DELETE FROM files WHERE ") + tc.condition);
            ASSERT_TRUE(del.bind_values(tc.params));
            ASSERT_TRUE(del.execute());
            EXPECT_EQ(before - file_rows(c), *counted) << tc.condition;
        });
    }
}

TEST(Counts, WrongNumberOfValuesIsRefused) {
    qmt::TempCatalogue cat;
    on_seeded_writer(cat, [](Connection& c) {
        // The condition names ?1 and ?2 but gets one value; the call must report the mismatch
        // instead of returning a count.
        auto counted = counts::count_rows_removed_by(c, "source_id = ?1 AND path = ?2", {1});
        ASSERT_FALSE(counted);
        EXPECT_EQ(counted.error().display(), "Wrong number of parameters passed to query. Got 1, needed 2");
    });
}

TEST(Counts, PerSourceCountsForAnIdList) {
    qmt::TempCatalogue cat;
    on_seeded_writer(cat, [](Connection& c) {
        // Source 1 loses id 2 with its nested 3 and 4, plus id 6, so 4 rows; source 2 loses id 7.
        // The unknown id 99 adds nothing and causes no error. The comparison also fixes the order
        // of the pairs by source id.
        const std::int64_t ids[] = {2, 6, 7, 99};
        auto per_source = counts::count_rows_removed_by_ids_per_source(c, ids);
        ASSERT_TRUE(per_source);
        EXPECT_EQ(*per_source, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 4}, {2, 1}}));
        EXPECT_TRUE(counts::count_rows_removed_by_ids_per_source(c, {})->empty());

        // The delete protocol over both sources in one transaction keeps the invariant.
        auto applied = persistence::in_transaction(c, [&](Connection& t) -> DbResult<void> {
            // The per-source counts were taken before this delete, since afterwards the rows they
            // rest on are gone. Source 1 then goes from 6 to 6 - 4 = 2. The tag link belonged to
            // deep.txt, so it disappears with the cascade.
            TRY(t.execute_batch("DELETE FROM files WHERE id IN (2, 6, 7, 99)"));
            for (auto [source, removed] : *per_source) TRY(counts::apply_count_delta(t, source, -removed));
            return {};
        });
        ASSERT_TRUE(applied);
        EXPECT_TRUE(qmt::file_count_mismatches(c).empty());
        EXPECT_EQ(*counts::cached_count(c, 1), 2);
        EXPECT_EQ(*c.query_value<std::int64_t>("SELECT COUNT(*) FROM file_tags"), 0);
    });
}

TEST(Counts, CachedCountAndDeltas) {
    qmt::TempCatalogue cat;
    on_seeded_writer(cat, [](Connection& c) {
        EXPECT_EQ(*counts::cached_count(c, 2), 1);
        auto missing = counts::cached_count(c, 42);
        ASSERT_FALSE(missing);
        EXPECT_TRUE(missing.error().is_no_rows());

        EXPECT_TRUE(counts::apply_count_delta(c, 2, 5));
        EXPECT_TRUE(counts::apply_count_delta(c, 2, -7)); // never clamped
        EXPECT_EQ(*counts::cached_count(c, 2), -1);
        EXPECT_TRUE(counts::apply_count_delta(c, 42, 3)); // no such source: nothing, no error
        // The stored count went 1 + 5 - 7 = -1 while one row really exists, so the mismatch reads
        // source 2, stored -1, real 1. Source 1 still agrees and is not listed.
        EXPECT_EQ(qmt::file_count_mismatches(c), (std::vector<qmt::CountMismatch>{{2, -1, 1}}));
    });
}

// A zero delta runs no statement, so it succeeds even where writing cannot.
TEST(Counts, ZeroDeltaRunsNothing) {
    qmt::TempCatalogue cat;
    auto read_only = cat.db().with_connection([](Connection& c) -> DbResult<void> {
        TRY(counts::apply_count_delta(c, 1, 0));
        // A nonzero delta must fail here, which proves that this connection refuses writes. The
        // absent source is not the cause, as a delta for an unknown source succeeds on a writing
        // connection.
        EXPECT_FALSE(counts::apply_count_delta(c, 1, 1));
        return {};
    });
    EXPECT_TRUE(read_only);
}
