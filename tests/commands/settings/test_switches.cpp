// The behaviour switches and the first-run mark of test mode.

#include "commands/settings_startup.hpp"
#include "settings_fixture.hpp"

using namespace quillmoor;
using namespace quillmoor::testing;

namespace {
class Switches : public SettingsTest {};
} // namespace

// The setter runs twice on purpose: the second call must update the row made by the first, so the
// count stays 1.
TEST_F(Switches, FirstRunStaysCompletedInOneRow) {
    EXPECT_EQ(answer_text("get_first_run_completed"), "false");
    ASSERT_TRUE(call("set_first_run_completed"));
    ASSERT_TRUE(call("set_first_run_completed"));
    EXPECT_EQ(answer_text("get_first_run_completed"), "true");
    auto rows = db().with_connection_mut([](persistence::Connection& c) {
        return c.query_value<std::int64_t>("SELECT COUNT(*) FROM settings WHERE key = 'first_run_completed'");
    });
    // A failed query turns into -1, which can never equal a row count, so it fails the check
    // instead of passing unseen.
    EXPECT_EQ(rows.value_or(-1), 1);
}

TEST_F(Switches, TestModeMarksTheFirstRunOnlyWhenNoRowExists) {
    commands::settings::mark_first_run_completed_for_test_mode(db());
    EXPECT_EQ(stored_text("first_run_completed"), "true");
    // The text "kept" is not a boolean, so an overwrite would show. With "true" in the row, a
    // second write of "true" would go unnoticed.
    store("first_run_completed", "kept");
    commands::settings::mark_first_run_completed_for_test_mode(db());
    EXPECT_EQ(stored_text("first_run_completed"), "kept");
    // A failing write is ignored.
    exec("DELETE FROM settings WHERE key = 'first_run_completed'");
    lock_key("first_run_completed");
    commands::settings::mark_first_run_completed_for_test_mode(db());
    EXPECT_EQ(stored_text("first_run_completed"), "<none>");
}

TEST_F(Switches, AFailedSendStillAnswersNull) {
    struct FailingSink final : events::EventEmitter {
        std::expected<void, std::string> emit(std::string_view, const nlohmann::ordered_json&) override {
            return std::unexpected(std::string("window closed"));
        }
    };
    // The sink is managed under the interface type, as named in the template argument. The value
    // is stored even though the send fails, so the getter still answers true.
    m_state->manage<events::EventEmitter>(std::make_shared<FailingSink>());
    EXPECT_EQ(answer_text("set_show_hidden", {{"show", true}}), "null");
    EXPECT_EQ(answer_text("get_show_hidden"), "true");
}
