/*
 * Checks that a source count event carries the stored file_count as it stands when the event is
 * emitted. The test inserts a count of 4 without adding file rows, so the number comes from the
 * column and not from counting files.
 */
#include <gtest/gtest.h>

#include "helpers/catalogue.hpp"
#include "helpers/recording_emitter.hpp"
#include "persistence/sources/counts.hpp"
#include "support/events.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
using persistence::Connection;

TEST(SourceCountEvent, SendsTheStoredCountAtItsMoment) {
    qmt::TempCatalogue cat;
    ASSERT_TRUE(cat.db().with_connection_mut([](Connection& c) {
        return c.execute("INSERT INTO sources (id, type, name, file_count, created_at) VALUES (3, 'local', 'a', 4, 0)");
    }));
    qmt::RecordingEmitter sink;
    events::emit_source_count(sink, cat.db(), 3);
    ASSERT_TRUE(
        cat.db().with_connection_mut([](Connection& c) { return persistence::counts::apply_count_delta(c, 3, 1); }));
    events::emit_source_count(sink, cat.db(), 3);
    events::emit_source_count(sink, cat.db(), 99); // no such source: nothing sent

    // Three emits leave two events. The first keeps its 4 although the delta raised the stored
    // count to 5 before the second.
    auto sent = sink.events();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].name, "source-counts-changed");
    EXPECT_EQ(sent[0].payload.dump(), R"({"sourceId":3,"fileCount":4})");
    EXPECT_EQ(sent[1].payload.dump(), R"({"sourceId":3,"fileCount":5})");
}
