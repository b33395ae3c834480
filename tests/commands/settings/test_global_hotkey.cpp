// The show-window hotkey: stored, registered through the shell's registrar
// and broadcast; a rejected or refused shortcut leaves the previous one active.

#include "commands/settings_startup.hpp"
#include "settings_fixture.hpp"

using namespace quillmoor;
using namespace quillmoor::testing;
using support::json::Json;

namespace {

class GlobalHotkey : public SettingsTest {
protected:
    // Wraps the definition in the argument object the command expects, under the name `hotkey`.
    CommandOutput set(Json hotkey) { return call("set_global_hotkey", {{"hotkey", std::move(hotkey)}}); }
};

// The key is a literal space, which the accelerator spells "Space"; ctrl and meta become "Control"
// and "Command" there.
const char* DEFAULT_TEXT = R"({"key":" ","modifiers":["ctrl","meta"]})";

} // namespace

TEST_F(GlobalHotkey, WithoutARowThePlatformDefaultApplies) {
    EXPECT_EQ(answer_text("get_global_hotkey"), DEFAULT_TEXT);
    EXPECT_EQ(commands::settings::startup_global_hotkey(db()), global_shortcut::GlobalHotkeyDef::platform_default());
}

// One reset must show up in four places: the answer, the row, the registrar and exactly one event.
// The row, the event and the answer share the same text.
TEST_F(GlobalHotkey, ResetStoresRegistersBroadcastsAndAnswersTheDefault) {
    EXPECT_EQ(answer_text("reset_global_hotkey"), DEFAULT_TEXT);
    EXPECT_EQ(stored_text("global_hotkey"), DEFAULT_TEXT);
    EXPECT_EQ(m_registrar->active(), "Control+Command+Space");
    ASSERT_EQ(m_events->names(), std::vector<std::string>{"global-hotkey-changed"});
    EXPECT_EQ(m_events->events()[0].payload.dump(), DEFAULT_TEXT);
}

// Stored text and accelerator follow different rules. The row keeps modifiers as given, even
// unknown ones, while the accelerator takes only exact known names: "hyper" is stored but yields
// plain "J", and "Ctrl" with a capital is skipped, leaving "Alt+Space". An empty modifier list is
// stored like an absent one, and extra members such as "label" are dropped.
TEST_F(GlobalHotkey, AcceleratorsAreBuiltFromKnownModifiersOnly) {
    struct Case {
        Json hotkey;
        const char* stored;
        const char* accelerator;
    } cases[] = {
        {{{"key", "K"}, {"modifiers", {"cmdOrCtrl", "shift"}}},
         R"({"key":"K","modifiers":["cmdOrCtrl","shift"]})",
         "CommandOrControl+Shift+K"},
        {{{"key", "F5"}, {"modifiers", Json::array()}}, R"({"key":"F5"})", "F5"},
        {{{"key", "F6"}}, R"({"key":"F6"})", "F6"},
        {{{"key", "J"}, {"modifiers", {"hyper"}}}, R"({"key":"J","modifiers":["hyper"]})", "J"},
        {{{"key", " "}, {"modifiers", {"alt", "Ctrl"}}, {"label", "x"}},
         R"({"key":" ","modifiers":["alt","Ctrl"]})",
         "Alt+Space"},
    };
    // The cases share one database and registrar, so each also shows that a new hotkey replaces
    // the previous row and the active shortcut.
    for (const auto& c : cases) {
        auto out = set(c.hotkey);
        ASSERT_TRUE(out) << out.error();
        EXPECT_EQ(stored_text("global_hotkey"), c.stored);
        EXPECT_EQ(m_registrar->active(), c.accelerator);
        EXPECT_EQ(answer_text("get_global_hotkey"), c.stored);
    }
}

TEST_F(GlobalHotkey, AShortcutTheParserRejectsIsNotStored) {
    // The reset gives a known row and active shortcut to compare against. Its own broadcast is
    // cleared so that a later event could only come from the setter.
    ASSERT_TRUE(call("reset_global_hotkey"));
    m_events->clear();
    m_registrar->refuse_to_parse("Alt+Bogus");
    EXPECT_EQ(answer_text("set_global_hotkey", {{"hotkey", {{"key", "Bogus"}, {"modifiers", {"alt"}}}}}),
              "Failed to parse shortcut 'Alt+Bogus': unknown key");
    EXPECT_EQ(stored_text("global_hotkey"), DEFAULT_TEXT);
    EXPECT_EQ(m_registrar->active(), "Control+Command+Space");
    // The one request comes from the reset: the parser's rejection ends the command before
    // replace() is reached.
    EXPECT_EQ(m_registrar->requested().size(), 1u);
    EXPECT_TRUE(m_events->events().empty());
}

// Parsing succeeds here and registration fails, which comes after the write. The new definition is
// therefore in the database while the old shortcut is still active, and no event announces the
// change.
TEST_F(GlobalHotkey, WhenTheSystemRefusesThePreviousShortcutStaysActive) {
    ASSERT_TRUE(call("reset_global_hotkey"));
    m_events->clear();
    m_registrar->refuse_to_register("Shift+K");
    EXPECT_EQ(answer_text("set_global_hotkey", {{"hotkey", {{"key", "K"}, {"modifiers", {"shift"}}}}}),
              "Failed to register shortcut 'Shift+K': already grabbed by another program");
    EXPECT_EQ(m_registrar->active(), "Control+Command+Space");
    EXPECT_TRUE(m_events->events().empty());
    // The definition stays stored; the next start-up tries it again.
    EXPECT_EQ(answer_text("get_global_hotkey"), R"({"key":"K","modifiers":["shift"]})");
}

// The write comes before registration, so a database error must leave the registrar without a
// single request.
TEST_F(GlobalHotkey, AFailedWriteRegistersNothing) {
    lock_key("global_hotkey");
    EXPECT_EQ(answer_text("set_global_hotkey", {{"hotkey", {{"key", "K"}}}}), LOCKED);
    EXPECT_TRUE(m_registrar->requested().empty());
    EXPECT_TRUE(m_events->events().empty());
}

// The getter passes the parse error on, while start-up has to end up with a usable hotkey and
// falls back to the platform default.
TEST_F(GlobalHotkey, AnUnreadableRowFailsTheGetterButNotStartUp) {
    store("global_hotkey", "not json");
    EXPECT_NE(answer_text("get_global_hotkey").find("parse error at line 1, column 2"), std::string::npos);
    EXPECT_EQ(commands::settings::startup_global_hotkey(db()), global_shortcut::GlobalHotkeyDef::platform_default());
    // Start-up gets no connection here and waits out the pool's timeout before it falls back.
    auto during_pool_failure = without_read_connection([&] { return commands::settings::startup_global_hotkey(db()); });
    EXPECT_EQ(during_pool_failure, global_shortcut::GlobalHotkeyDef::platform_default());
}

// Arguments are decoded before the command does any work: a definition needs a `key`, and
// `modifiers` must be a list even for a single name.
TEST_F(GlobalHotkey, AnArgumentThatIsNotADefinitionIsRefusedBeforeAnything) {
    EXPECT_EQ(answer_text("set_global_hotkey", {{"hotkey", {{"modifiers", {"alt"}}}}}),
              "invalid args `hotkey` for command `set_global_hotkey`: missing field `key`");
    EXPECT_EQ(answer_text("set_global_hotkey", {{"hotkey", {{"key", "K"}, {"modifiers", "alt"}}}}),
              "invalid args `hotkey` for command `set_global_hotkey`: invalid type: string \"alt\", expected a "
              "sequence");
    EXPECT_EQ(stored_text("global_hotkey"), "<none>");
    EXPECT_TRUE(m_registrar->requested().empty());
}

// The editor asks before offering to record: without an X11 display no grab can work.
TEST_F(GlobalHotkey, AvailabilityFollowsWhetherTheSessionCanGrabKeys) {
    EXPECT_EQ(answer_text("global_hotkey_available"), "true");
    m_registrar->lose_display();
    EXPECT_EQ(answer_text("global_hotkey_available"), "false");
    // Asking about availability must not try a grab as a side effect.
    EXPECT_TRUE(m_registrar->requested().empty());
}
