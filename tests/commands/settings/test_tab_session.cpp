// The tab session and pane layout: round trips, whole replacement, and a
// failed save that leaves the previous state.

#include "persistence/tabs/tabs.hpp"
#include "settings_fixture.hpp"

using namespace quillmoor;
using namespace quillmoor::testing;
using support::json::Json;

namespace {

class TabSession : public SettingsTest {
protected:
    // Builds a tab with the required members only, the optional ones being left out. The tab at
    // position 0 is the active one, so tab("a", 0) is active and tab("b", 1) is not.
    static Json tab(std::string id, int position) {
        return {{"id", id},
                {"position", position},
                {"location_type", "source"},
                {"location_id", 1},
                {"view_mode", "folder"},
                {"sort_column", "name"},
                {"sort_direction", "asc"},
                {"is_active", position == 0}};
    }
    // Reads through the persistence layer instead of the load command, giving ids in load order
    // with a comma after each, such as "a,b,". A load error is returned as the text, so a failed
    // comparison shows its cause.
    std::string saved_ids() {
        auto tabs = persistence::tabs::load_tabs(db());
        if (!tabs) return tabs.error();
        std::string ids;
        for (const auto& t : *tabs) ids += t.id + ",";
        return ids;
    }
};

} // namespace

// The tabs are saved with positions 5, 1 and 3 and must load as 1, 3, 5, which proves that the
// order comes from the position and not from the order of saving.
TEST_F(TabSession, EveryFieldRoundTripsAndLoadsInPositionOrder) {
    EXPECT_EQ(answer_text("load_tab_session"), "[]");
    Json full = tab("full", 5);
    // Besides adding the optional members, this overwrites two set by the helper: the view mode
    // becomes "grid", and is_active becomes true although position 5 made it false.
    full.update({{"folder_path", "/home/ann/Docs"},
                 {"filter_criteria", R"({"tags":[1]})"},
                 {"navigation_path", "[\"/a\"]"},
                 {"pane_id", "right"},
                 {"column_path", "/a/b"},
                 {"column_selections", "{}"},
                 {"column_focus_index", 2},
                 {"view_mode", "grid"},
                 {"is_active", true}});
    Json empty_path = tab("empty-path", 1);
    // An empty path and a null path are different: the empty one comes back as "", while the null
    // one is left out of the answer. The unknown member "title" is accepted and dropped.
    empty_path["folder_path"] = "";
    Json null_path = tab("null-path", 3);
    null_path["folder_path"] = nullptr;
    null_path["title"] = "dropped";
    ASSERT_TRUE(call("save_tab_session", {{"tabs", {full, empty_path, null_path}}}));
    auto loaded = call("load_tab_session");
    ASSERT_TRUE(loaded) << loaded.error();
    // An ASSERT stops the test here, since the indexing below needs three tabs.
    ASSERT_EQ(loaded->size(), 3u);
    EXPECT_EQ((*loaded)[0].dump(), R"({"id":"empty-path","position":1,"location_type":"source","location_id":1,)"
                                   R"("folder_path":"","view_mode":"folder","sort_column":"name",)"
                                   R"("sort_direction":"asc","is_active":false})");
    EXPECT_EQ((*loaded)[1].dump(), R"({"id":"null-path","position":3,"location_type":"source","location_id":1,)"
                                   R"("view_mode":"folder","sort_column":"name","sort_direction":"asc",)"
                                   R"("is_active":false})");
    // Filter criteria and the navigation path are texts that happen to hold JSON, not nested
    // values, so their quotes come back escaped.
    EXPECT_EQ((*loaded)[2].dump(),
              R"({"id":"full","position":5,"location_type":"source","location_id":1,"folder_path":"/home/ann/Docs",)"
              R"("view_mode":"grid","sort_column":"name","sort_direction":"asc","filter_criteria":"{\"tags\":[1]}",)"
              R"("navigation_path":"[\"/a\"]","is_active":true,"pane_id":"right","column_path":"/a/b",)"
              R"("column_selections":"{}","column_focus_index":2})");
}

TEST_F(TabSession, ASaveReplacesTheWholeSet) {
    ASSERT_TRUE(call("save_tab_session", {{"tabs", {tab("a", 0), tab("b", 1), tab("c", 2)}}}));
    ASSERT_TRUE(call("save_tab_session", {{"tabs", {tab("b", 0)}}}));
    EXPECT_EQ(saved_ids(), "b,");
    // The empty array is spelled out because bare braces would not make one. Saving it removes the
    // last tab instead of being taken as nothing to do.
    ASSERT_TRUE(call("save_tab_session", {{"tabs", Json::array()}}));
    EXPECT_EQ(saved_ids(), "");
}

// In each case a valid tab "x" comes before the one that is refused. If the save were not undone
// as a whole, "x" would show up or "a" and "b" would be gone, so "a,b," checks both the removal
// and the inserts.
TEST_F(TabSession, AFailedSaveLeavesThePreviousSession) {
    ASSERT_TRUE(call("save_tab_session", {{"tabs", {tab("a", 0), tab("b", 1)}}}));
    // Gives a valid tab with one member replaced, so that member is the sole cause of the refusal.
    auto bad = [&](const char* member, Json value) {
        Json t = tab("z", 2);
        t[member] = std::move(value);
        return t;
    };
    struct Case {
        Json tabs;
        const char* error;
    } cases[] = {
        {{tab("x", 0), bad("view_mode", "list")}, "CHECK constraint failed"},
        {{tab("x", 0), bad("location_type", "view")}, "CHECK constraint failed"},
        {{tab("x", 0), bad("sort_direction", "ASC")}, "CHECK constraint failed"},
        {{tab("x", 0), tab("x", 1)}, "UNIQUE constraint failed: tabs.id"},
    };
    for (const auto& c : cases) {
        auto answer = answer_text("save_tab_session", {{"tabs", c.tabs}});
        EXPECT_NE(answer.find(c.error), std::string::npos) << answer;
        EXPECT_EQ(saved_ids(), "a,b,");
    }
}

// These tabs fail while the arguments are decoded. The message therefore names the argument and
// the command, unlike the bare constraint errors of the database, and the saved session stays as
// it was.
TEST_F(TabSession, ArgumentErrorsComeBeforeTheStore) {
    ASSERT_TRUE(call("save_tab_session", {{"tabs", {tab("a", 0)}}}));
    auto with = [&](const char* member, Json value) {
        Json t = tab("z", 2);
        t[member] = std::move(value);
        return t;
    };
    Json without_active = tab("z", 2);
    // Here the member is missing altogether, which is reported differently from a member of the
    // wrong type.
    without_active.erase("is_active");
    struct Case {
        Json tab;
        const char* error;
    } cases[] = {
        {with("filter_criteria", Json::object()), "invalid type: map, expected a string"},
        {with("location_id", 1.5), "invalid type: floating point `1.5`, expected i64"},
        {without_active, "missing field `is_active`"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(answer_text("save_tab_session", {{"tabs", {c.tab}}}),
                  std::string("invalid args `tabs` for command `save_tab_session`: ") + c.error);
        EXPECT_EQ(saved_ids(), "a,");
    }
}

TEST_F(TabSession, PaneStateRoundTripsAndKeepsItsRowOnARefusedSave) {
    EXPECT_EQ(answer_text("load_pane_state"),
              R"({"split_enabled":false,"active_pane":"left","divider_position":50.0})");
    // The divider is sent as the integer 80 and read back as 80.0, so it is held as a
    // floating-point number. 80 is also the highest position accepted.
    ASSERT_TRUE(call("save_pane_state",
                     {{"paneState", {{"split_enabled", true}, {"active_pane", "right"}, {"divider_position", 80}}}}));
    const char* saved = R"({"split_enabled":true,"active_pane":"right","divider_position":80.0})";
    EXPECT_EQ(answer_text("load_pane_state"), saved);
    // The refused positions lie just outside the limits of 20 and 80. Each refused state also
    // flips the split and, with it, the active pane, so a partial write would change the answer
    // compared below.
    for (Json refused : {Json{{"split_enabled", false}, {"active_pane", "left"}, {"divider_position", 80.5}},
                         Json{{"split_enabled", false}, {"active_pane", "left"}, {"divider_position", 19.9}},
                         Json{{"split_enabled", false}, {"active_pane", "center"}, {"divider_position", 50}}}) {
        auto answer = answer_text("save_pane_state", {{"paneState", refused}});
        EXPECT_NE(answer.find("CHECK constraint failed"), std::string::npos) << answer;
        EXPECT_EQ(answer_text("load_pane_state"), saved);
    }
}

// Without its row the pane state loads as null, not as the defaults seen at first start. The save
// must therefore be able to insert the row and not just update it. The position 20 is the lowest
// one accepted.
TEST_F(TabSession, AMissingPaneRowLoadsAsNullAndIsCreatedAgain) {
    exec("DELETE FROM pane_state");
    EXPECT_EQ(answer_text("load_pane_state"), "null");
    ASSERT_TRUE(call("save_pane_state",
                     {{"paneState", {{"split_enabled", false}, {"active_pane", "left"}, {"divider_position", 20}}}}));
    EXPECT_EQ(answer_text("load_pane_state"),
              R"({"split_enabled":false,"active_pane":"left","divider_position":20.0})");
}

TEST_F(TabSession, ARowThatDoesNotFitItsFieldFailsTheWholeLoad) {
    ASSERT_TRUE(call("save_tab_session", {{"tabs", {tab("a", 0), tab("b", 1)}}}));
    // SQLite keeps integers in 64 bits, so the column takes 2^32 although the field cannot hold
    // it. The row of "a" is sound, yet the load answers the error and not a shorter list.
    exec("UPDATE tabs SET position = 4294967296 WHERE id = 'b'");
    EXPECT_EQ(answer_text("load_tab_session"), "Integer 4294967296 out of range at index 1");
}
