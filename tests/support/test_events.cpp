/*
 * Pins which event names pass, the exact refusal text ending in the rejected name, and that a
 * refused emit records nothing.
 */
#include <gtest/gtest.h>

#include "helpers/recording_emitter.hpp"
#include "support/events.hpp"

TEST(EventNames, OnlyTheAllowedCharactersPass) {
    for (const char* ok : {"indexing-progress", "source-counts-changed", "plugin:app/x_y", "A1"})
        EXPECT_TRUE(quillmoor::events::check_event_name(ok)) << ok;
    // Each name breaks the rule once: a space, a dot, a non-ASCII letter, a tab.
    for (const char* bad : {"has space", "dot.name", "é", "tab\t"}) {
        auto refused = quillmoor::events::check_event_name(bad);
        ASSERT_FALSE(refused) << bad;
        EXPECT_EQ(refused.error(),
                  std::string("only alphanumeric, '-', '/', ':', '_' permitted for event names: ") + bad);
    }
    quillmoor::testing::RecordingEmitter sink;
    EXPECT_FALSE(sink.emit("bad name", nullptr));
    EXPECT_TRUE(sink.events().empty());
}
