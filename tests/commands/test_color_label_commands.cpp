/*
 * Calls the color label commands by name with JSON text and checks the answer, the error text and
 * the event that follows. The fixture registers the commands on a catalogue that starts with five
 * labels, ids 1 to 5, and adds two files, ids 1 and 2. Each table row calls one command and then
 * reads and empties the event sink, so a row sees just its own events. Failed commands come back
 * from call as text that starts with "error: ", which lets both tables compare plain strings.
 */
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "commands/color_labels.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;

namespace {

class ColorLabelCommands : public ::testing::Test, protected qmt::CommandFixture {
protected:
    void SetUp() override {
        commands::register_color_label_commands(registry);
        auto source = cat.add_source();
        cat.add_file(source, "/s/1"), cat.add_file(source, "/s/2");
    }

    // The changeType of every event sent since the last look.
    std::vector<std::string> changes() {
        std::vector<std::string> out;
        for (const auto& e : sink->events()) {
            EXPECT_EQ(e.name, "color-labels-changed");
            out.push_back(e.payload.dump());
        }
        // Without this a later look would find the events of earlier commands again, and the check
        // for exactly one event per change would fail from the second row on.
        sink->clear();
        return out;
    }
};

// createdAt depends on when the test runs, so its digits are replaced by a bare T. The result is
// no longer valid JSON and can only be compared as text.
std::string without_times(const std::string& json) {
    return std::regex_replace(json, std::regex(R"("createdAt":\d+)"), R"("createdAt":T)");
}

// Wraps the one expected payload in a vector, so comparing it with changes() checks the number of
// events as well as their content.
std::vector<std::string> change(const char* kind) { return {std::string(R"({"changeType":")") + kind + "\"}"}; }

} // namespace

TEST_F(ColorLabelCommands, EveryChangeAnswersAndIsAnnouncedOnce) {
    // The rows build on each other and must keep their order. The first creates label 6 at
    // sortOrder 5, the next two alter it, and deleting label 5 leaves exactly the five ids that
    // the reorder row lists. The rows with an empty fileIds show that a change touching no file is
    // still announced.
    struct Case {
        const char* command;
        const char* args;
        const char* answer;
        const char* kind;
    } cases[] = {
        {"create_color_label", R"({"name":" Later ","colorKey":"teal"})",
         R"({"id":6,"name":"Later","colorKey":"teal","sortOrder":5,"createdAt":T})", "created"},
        {"rename_color_label", R"({"labelId":6,"newName":" Soon "})",
         R"({"label":{"id":6,"name":"Soon","colorKey":"teal","sortOrder":5,"createdAt":T}})", "renamed"},
        {"recolor_color_label", R"({"labelId":6,"colorKey":"pink"})",
         R"({"id":6,"name":"Soon","colorKey":"pink","sortOrder":5,"createdAt":T})", "recolored"},
        {"delete_color_label", R"({"labelId":5})", "null", "deleted"},
        {"reorder_color_labels", R"({"orderedIds":[6,1,2,3,4]})",
         R"([{"id":6,"name":"Soon","colorKey":"pink","sortOrder":0,"createdAt":T},)"
         R"({"id":1,"name":"Urgent","colorKey":"red","sortOrder":1,"createdAt":T},)"
         R"({"id":2,"name":"In progress","colorKey":"amber","sortOrder":2,"createdAt":T},)"
         R"({"id":3,"name":"Waiting","colorKey":"blue","sortOrder":3,"createdAt":T},)"
         R"({"id":4,"name":"Done","colorKey":"green","sortOrder":4,"createdAt":T}])",
         "reordered"},
        {"set_file_color_label", R"({"fileIds":[1,2],"labelId":6})", "null", "assignment"},
        {"set_file_color_label", R"({"fileIds":[],"labelId":6})", "null", "assignment"},
        {"clear_file_color_label", R"({"fileIds":[2]})", "null", "assignment"},
        {"clear_file_color_label", R"({"fileIds":[]})", "null", "assignment"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(without_times(call(c.command, c.args)), c.answer) << c.command;
        EXPECT_EQ(changes(), change(c.kind)) << c.command;
    }
}

TEST_F(ColorLabelCommands, FailedChangesAnswerTheStoreTextAndSendNothing) {
    // The label is checked even when fileIds is empty, so label 42 fails there too. In the row
    // with files 1 and 77 the first id is valid and the second is not, which sets up the check
    // after the loop.
    struct Case {
        const char* command;
        const char* args;
        const char* error;
    } cases[] = {
        {"create_color_label", R"({"name":"x","colorKey":"Red"})", "Unknown color key: Red"},
        {"create_color_label", R"({"name":" ","colorKey":"red"})", "Label name is required"},
        {"rename_color_label", R"({"labelId":42,"newName":"x"})", "Color label 42 not found"},
        {"recolor_color_label", R"({"labelId":42,"colorKey":"red"})", "Color label 42 not found"},
        {"delete_color_label", R"({"labelId":42})", "Color label 42 not found"},
        {"reorder_color_labels", R"({"orderedIds":[1,2,3,4]})",
         "reorder_color_labels requires the full list of label IDs"},
        {"set_file_color_label", R"({"fileIds":[],"labelId":42})", "Color label 42 not found"},
        {"set_file_color_label", R"({"fileIds":[1,77],"labelId":1})", "FOREIGN KEY constraint failed"},
        {"delete_color_label", R"({})",
         "invalid args `labelId` for command `delete_color_label`: missing field `labelId`"},
        {"clear_file_color_label", R"({"fileIds":["1"]})",
         "invalid args `fileIds` for command `clear_file_color_label`: invalid type: string \"1\", expected i64"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call(c.command, c.args), std::string("error: ") + c.error) << c.command;
        EXPECT_TRUE(changes().empty()) << c.command;
    }
    // File 1 was part of the refused batch with file 77. An empty answer shows that the batch
    // failed as a whole and did not leave file 1 labelled.
    EXPECT_EQ(call("get_file_color_labels", R"({"fileIds":[1,2]})"), "{}");
}

TEST_F(ColorLabelCommands, ReadsAnswerLabelsCountsAndAssignments) {
    call("set_file_color_label", R"({"fileIds":[2],"labelId":3})");
    // File 1 has no label and file 9 does not exist; both are simply absent from the answer, which
    // is keyed by file id as a string.
    EXPECT_EQ(without_times(call("get_file_color_labels", R"({"fileIds":[1,2,9]})")),
              R"({"2":{"id":3,"name":"Waiting","colorKey":"blue","sortOrder":2,"createdAt":T}})");
    EXPECT_EQ(call("get_color_label_file_count", R"({"labelId":3})"), "1");
    EXPECT_EQ(call("get_color_label_file_count", R"({"labelId":99})"), "0");
    auto counts = without_times(call("get_color_labels_with_counts"));
    EXPECT_NE(counts.find(R"({"id":3,"name":"Waiting","colorKey":"blue","sortOrder":2,"createdAt":T,"fileCount":1})"),
              std::string::npos)
        << counts;
    EXPECT_NE(
        without_times(call("get_color_labels")).find(R"({"id":1,"name":"Urgent","colorKey":"red","sortOrder":0,)"),
        std::string::npos);
}

TEST_F(ColorLabelCommands, ChangesNeedTheEventSink) {
    // This state holds the same database as the fixture but no event emitter. The delete must fail
    // before it touches the store, since a label removed without an event would leave listeners
    // out of date; the count of five at the end, read through the shared database, confirms that.
    auto bare = std::make_shared<SharedState>();
    bare->manage(std::make_shared<persistence::store::Database>(cat.db()));
    CommandRegistry without_app{runtime, bare};
    commands::register_color_label_commands(without_app);
    auto out = invoke_and_wait(without_app, "delete_color_label", support::json::Json::parse(R"({"labelId":1})"));
    EXPECT_EQ(out.error(), "state not managed for field `app` on command `delete_color_label`");
    EXPECT_EQ(call("get_color_label_file_count", R"({"labelId":1})"), "0");
    EXPECT_EQ(cat.count("SELECT COUNT(*) FROM color_labels"), 5);
}
