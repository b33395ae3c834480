// Key binding overrides: one map, replaced as a whole; an empty map and a
// reset leave no row.

#include "settings_fixture.hpp"

using namespace quillmoor;
using namespace quillmoor::testing;
using support::json::Json;

namespace {
class Keybindings : public SettingsTest {};
} // namespace

// Bindings come back sorted by action name, so "open" precedes "zoom.in" although it was given
// later. Modifiers keep their order and their duplicates, the empty list and the "label" member
// disappear, and an action name that is not known is kept with its non-ASCII key.
TEST_F(Keybindings, RoundTripKeepsModifierOrderAndDropsWhatIsNotABinding) {
    EXPECT_EQ(answer_text("get_keybindings"), "{}");
    auto map = Json::parse(R"({"zoom.in":{"key":"=","modifiers":["ctrl","ctrl","shift"]},
                               "open":{"key":"o","modifiers":[],"label":"Open"},
                               "unknown.action":{"key":"Ä"}})");
    ASSERT_TRUE(call("set_keybindings", {{"keybindings", map}}));
    const char* expected =
        R"({"open":{"key":"o"},"unknown.action":{"key":"Ä"},"zoom.in":{"key":"=","modifiers":["ctrl","ctrl","shift"]}})";
    EXPECT_EQ(stored_text("keybindings"), expected);
    EXPECT_EQ(m_events->events().at(0).payload.dump(), expected);
    // Absent modifiers read back as an empty list, written out as no member.
    EXPECT_EQ(answer_text("get_keybindings"), expected);
}

TEST_F(Keybindings, AnEmptyMapAndAResetBothRemoveTheRow) {
    for (const char* command : {"set_keybindings", "reset_keybindings"}) {
        // The row is written again for each command, as the first one has already removed it. It
        // goes in through SQL, so it sends no event of its own.
        store("keybindings", R"({"open":{"key":"o"}})");
        m_events->clear();
        ASSERT_TRUE(call(command, {{"keybindings", Json::object()}})) << command;
        EXPECT_EQ(stored_text("keybindings"), "<none>") << command;
        EXPECT_EQ(answer_text("get_keybindings"), "{}");
        // Exactly one event per round; the clear above removed the one from the previous command.
        ASSERT_EQ(m_events->events().size(), 1u);
        EXPECT_EQ(m_events->events()[0].name, "keybindings-changed");
        EXPECT_EQ(m_events->events()[0].payload.dump(), "{}");
    }
    // Deleting a row that is not there counts as success.
    ASSERT_TRUE(call("reset_keybindings")); // nothing left to delete
}

// The getter fails on the broken text, yet the reset works because it does not depend on reading
// the old value. This is the way out of a damaged row.
TEST_F(Keybindings, ResetClearsAnUnreadableRow) {
    store("keybindings", "{broken");
    EXPECT_FALSE(call("get_keybindings"));
    ASSERT_TRUE(call("reset_keybindings"));
    EXPECT_EQ(answer_text("get_keybindings"), "{}");
}

// One bad binding refuses the whole map, and the row from before stays whole since decoding fails
// ahead of the write.
TEST_F(Keybindings, AMapWithABindingWithoutKeyIsRefusedBeforeAnything) {
    store("keybindings", R"({"open":{"key":"o"}})");
    EXPECT_EQ(answer_text("set_keybindings", {{"keybindings", {{"open", {{"modifiers", {"alt"}}}}}}}),
              "invalid args `keybindings` for command `set_keybindings`: missing field `key`");
    EXPECT_EQ(stored_text("keybindings"), R"({"open":{"key":"o"}})");
    EXPECT_TRUE(m_events->events().empty());
}
