/*
 * Runs the tag commands from JSON arguments to JSON text and compares whole answers, covering the
 * life of a tag, its assignment to files, the filter mode and refused arguments. Steps within a
 * test build on each other: ids are written as literals and depend on the order in which tags and
 * files were created. Creation times are masked before comparing, since they differ from run to
 * run.
 */
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "commands/tags.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;

namespace {

class TagCommands : public ::testing::Test, protected qmt::CommandFixture {
protected:
    void SetUp() override { commands::register_tag_commands(registry); }
};

// Creation times vary; the rest of an answer is compared exactly.
std::string without_times(const std::string& json) {
    // The bare T makes the result invalid JSON, so it can only be compared as text.
    return std::regex_replace(json, std::regex(R"("createdAt":\d+)"), R"("createdAt":T)");
}

} // namespace

TEST_F(TagCommands, ManageTagsThroughTheirAnswers) {
    EXPECT_EQ(without_times(call("create_tag", R"({"name":"  Work "})")), R"({"id":1,"name":"Work","createdAt":T})");
    // Creating a name that differs only in case adds nothing: it returns the existing tag with its
    // id and first spelling.
    EXPECT_EQ(without_times(call("create_tag", R"({"name":"WORK"})")), R"({"id":1,"name":"Work","createdAt":T})");
    EXPECT_EQ(without_times(call("create_tag", R"({"name":"home"})")), R"({"id":2,"name":"home","createdAt":T})");
    EXPECT_EQ(call("create_tag", R"({"name":"   "})"), "error: Tag name must not be empty");
    EXPECT_EQ(call("create_tag", R"({"name":"a,b"})"), "error: Tag name must not contain commas");

    EXPECT_EQ(without_times(call("rename_tag", R"({"tagId":2,"newName":" House "})")),
              R"({"tag":{"id":2,"name":"House","createdAt":T},"merged":false})");
    // The new name belongs to tag 1, so tag 2 is merged into it. The answer describes the tag that
    // remains, with its own spelling "Work" and not the requested "work".
    EXPECT_EQ(without_times(call("rename_tag", R"({"tagId":2,"newName":"work"})")),
              R"({"tag":{"id":1,"name":"Work","createdAt":T},"merged":true})");
    // The merge removed id 2, so it is now unknown to rename and delete alike.
    EXPECT_EQ(call("rename_tag", R"({"tagId":2,"newName":"x"})"), "error: Tag not found");
    EXPECT_EQ(call("delete_tag", R"({"tagId":2})"), "error: Tag not found");
    EXPECT_EQ(call("delete_tag", R"({"tagId":1})"), "null");
    EXPECT_EQ(call("get_tags"), "[]");
}

TEST_F(TagCommands, ApplyReadAndRemoveAssignments) {
    auto source = cat.add_source();
    cat.add_file(source, "/s/1"), cat.add_file(source, "/s/2");
    // Created in reverse name order, so b has id 1 and a has id 2; answers sorted by name
    // therefore list id 2 first.
    call("create_tag", R"({"name":"b"})"), call("create_tag", R"({"name":"a"})");

    EXPECT_EQ(call("apply_tags", R"({"fileIds":[1,2],"tagIds":[1]})"), "null");
    EXPECT_EQ(call("apply_tags", R"({"fileIds":[1],"tagIds":[2]})"), "null");
    // An empty file list is accepted and changes nothing.
    EXPECT_EQ(call("apply_tags", R"({"fileIds":[],"tagIds":[1]})"), "null");
    // Tag 9 does not exist, and the failure undoes the whole call: the valid pair of file 2 and
    // tag 2 is missing from the assignments read next.
    EXPECT_EQ(call("apply_tags", R"({"fileIds":[2],"tagIds":[2,9]})"), "error: FOREIGN KEY constraint failed");

    // File 3 has no tags, so its key is left out instead of holding an empty list.
    EXPECT_EQ(without_times(call("get_file_tags", R"({"fileIds":[1,2,3]})")),
              R"({"1":[{"id":2,"name":"a","createdAt":T},{"id":1,"name":"b","createdAt":T}],)"
              R"("2":[{"id":1,"name":"b","createdAt":T}]})");
    EXPECT_EQ(call("get_file_tags", R"({"fileIds":[3]})"), "{}");
    EXPECT_EQ(without_times(call("get_tags_with_counts")),
              R"([{"id":2,"name":"a","createdAt":T,"fileCount":1},{"id":1,"name":"b","createdAt":T,"fileCount":2}])");

    EXPECT_EQ(call("remove_tags", R"({"fileIds":[1,2],"tagIds":[1]})"), "null");
    // Removing assignments leaves the tags themselves, so b is still listed with no files.
    EXPECT_EQ(without_times(call("get_tags")),
              R"([{"id":2,"name":"a","createdAt":T},{"id":1,"name":"b","createdAt":T}])");
    EXPECT_EQ(call("get_file_tags", R"({"fileIds":[2]})"), "{}");
    cat.expect_counts_hold();
}

TEST_F(TagCommands, RemembersTheFilterMode) {
    // Nothing has been stored yet, so this is the default.
    EXPECT_EQ(call("get_tag_filter_mode"), R"("or")");
    EXPECT_EQ(call("set_tag_filter_mode", R"({"mode":"and"})"), "null");
    EXPECT_EQ(call("get_tag_filter_mode"), R"("and")");
}

TEST_F(TagCommands, RefuseBadArgumentsBeforeTheCatalogue) {
    // No tag exists here, so a call that got as far as the lookup would say "Tag not found"
    // instead. A negative id is reported as an invalid value, being an integer out of range, while
    // 1.5 is an invalid type.
    struct Case {
        const char* command;
        const char* args;
        const char* error;
    } cases[] = {
        {"rename_tag", R"({"tagId":1})", "invalid args `newName` for command `rename_tag`: missing field `newName`"},
        {"delete_tag", R"({"tagId":-1})",
         "invalid args `tagId` for command `delete_tag`: invalid value: integer `-1`, expected u64"},
        {"delete_tag", R"({"tagId":1.5})",
         "invalid args `tagId` for command `delete_tag`: invalid type: floating point `1.5`, expected u64"},
        {"apply_tags", R"({"fileIds":[1],"tagIds":"1"})",
         "invalid args `tagIds` for command `apply_tags`: invalid type: string \"1\", expected a sequence"},
        {"set_tag_filter_mode", R"({"mode":1})",
         "invalid args `mode` for command `set_tag_filter_mode`: invalid type: integer `1`, expected a string"},
    };
    for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args), std::string("error: ") + c.error) << c.command;
    EXPECT_EQ(call("get_tags"), "[]");
}
