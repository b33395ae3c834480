// The start-up location, the walkthrough state and the release notes seen.

#include "settings_fixture.hpp"

using namespace quillmoor;
using namespace quillmoor::testing;
using support::json::Json;

namespace {
class StartupLocation : public SettingsTest {};
} // namespace

// Each case goes through the setter and is then checked in three places: the two stored texts, the
// getter's answer and the single event, whose payload equals that answer. An empty type is
// accepted and leaves the id usable. An omitted id is stored as empty text and read back as null,
// while 0 is a real id and is kept.
TEST_F(StartupLocation, SetGetAndClear) {
    struct Case {
        Json args;
        const char* type;
        const char* id;
        const char* answer;
    } cases[] = {
        {{{"startupType", "source"}, {"id", 12}}, "source", "12", R"({"type":"source","id":12})"},
        {{{"startupType", "scope"}, {"id", 0}}, "scope", "0", R"({"type":"scope","id":0})"},
        {{{"startupType", "scope"}, {"id", -4}}, "scope", "-4", R"({"type":"scope","id":-4})"},
        {{{"startupType", ""}, {"id", 7}}, "", "7", R"({"type":"","id":7})"},
        {{{"startupType", ""}}, "", "", R"({"type":"","id":null})"},
    };
    for (const auto& c : cases) {
        // Events pile up across cases, so they are cleared here for the count of one below to
        // concern this case alone.
        m_events->clear();
        ASSERT_TRUE(call("set_default_startup", c.args)) << c.args.dump();
        EXPECT_EQ(stored_text("default_startup_type"), c.type);
        EXPECT_EQ(stored_text("default_startup_id"), c.id);
        EXPECT_EQ(answer_text("get_default_startup"), c.answer);
        ASSERT_EQ(m_events->events().size(), 1u);
        EXPECT_EQ(m_events->events()[0].payload.dump(), c.answer);
    }
    // The last case left both texts empty, so real values go in first. Otherwise the checks after
    // the clear would pass even if it did nothing.
    ASSERT_TRUE(call("set_default_startup", {{"startupType", "source"}, {"id", 3}}));
    ASSERT_TRUE(call("clear_default_startup"));
    EXPECT_EQ(stored_text("default_startup_type"), "");
    EXPECT_EQ(stored_text("default_startup_id"), "");
    EXPECT_EQ(answer_text("get_default_startup"), R"({"type":"","id":null})");
}

// The rows are written directly, past the setter, to show that the getter neither rejects nor
// converts the type "view".
TEST_F(StartupLocation, AnUnconvertedViewTypeIsAnsweredAsStored) {
    store("default_startup_type", "view");
    store("default_startup_id", "2");
    EXPECT_EQ(answer_text("get_default_startup"), R"({"type":"view","id":2})");
}

TEST_F(StartupLocation, WalkthroughAndReleaseNotesStoreWithoutEvents) {
    EXPECT_EQ(answer_text("get_walkthrough_status"), R"("not_started")");
    EXPECT_EQ(answer_text("get_last_seen_release_notes"), "null");
    ASSERT_TRUE(call("set_walkthrough_status", {{"status", "completed"}}));
    ASSERT_TRUE(call("set_last_seen_release_notes", {{"version", "0.4.1"}}));
    EXPECT_EQ(answer_text("get_walkthrough_status"), R"("completed")");
    EXPECT_EQ(answer_text("get_last_seen_release_notes"), R"("0.4.1")");
    EXPECT_TRUE(m_events->events().empty());
}
