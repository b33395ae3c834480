/*
 * Checks the JSON form of the operation records in both directions. Destinations and conflict
 * answers are decoded from parsed JSON, with bad input expected to come back as an error value.
 * Results and progress events go the other way and are compared as exact text, so field names,
 * their order and the treatment of empty fields are all pinned.
 */
#include <gtest/gtest.h>

#include "operations/types/destination.hpp"
#include "operations/types/progress_event.hpp"
#include "operations/types/resolution.hpp"
#include "operations/types/results.hpp"

namespace quillmoor::operations::types {
namespace {

using support::json::Json;
using support::json::OrderedJson;

TEST(OperationRecords, DestinationDecodesEachKindAndRefusesBadInput) {
    struct Case {
        const char* json;
        // For a refused input this is a fragment to be found in the message, not the whole
        // message.
        const char* error; // nullptr: decodes
    } cases[] = {
        {R"({"type":"local","path":"/d","extra":1})", nullptr},
        {R"({"type":"cloud","accountId":"a","folderId":"f","folderPath":"/p","provider":"dropbox"})", nullptr},
        {R"({"type":"network","sourceId":4,"folderPath":"/share"})", nullptr},
        {R"({"type":"network","sourceId":-1,"folderPath":"/share"})", "invalid value"},
        {R"({"type":"ftp","path":"/d"})", "unknown variant `ftp`"},
        {R"({"type":"local"})", "missing field `path`"},
        {R"({"type":"cloud","accountId":"a","folderId":"f","folderPath":"/p","provider":"box"})", "unknown variant"},
        {R"({"path":"/d"})", "missing field `type`"},
    };
    for (const auto& c : cases) {
        auto decoded = Destination::decode(Json::parse(c.json));
        if (!c.error) {
            ASSERT_TRUE(decoded) << c.json << ": " << decoded.error();
            OrderedJson back = *decoded;
            auto original = Json::parse(c.json);
            // The first case carries an unknown key, which decoding accepts but does not keep, so
            // it is taken out before comparing. Erasing a key that is absent does nothing.
            original.erase("extra");
            // Parsing the dumped text again brings both sides to the same JSON type, so that key
            // order plays no part in this comparison.
            EXPECT_EQ(Json::parse(back.dump()), original) << c.json;
        } else {
            ASSERT_FALSE(decoded) << c.json;
            EXPECT_NE(decoded.error().find(c.error), std::string::npos) << decoded.error();
        }
    }
}

TEST(OperationRecords, ResolutionsReadAnAbsentNullOrObjectArgument) {
    // A null pointer stands for an argument that was not passed, while the next case passes a JSON
    // null. Both decode to an empty map, not to an error.
    EXPECT_TRUE(decode_resolutions(nullptr)->empty());
    Json null_value = nullptr;
    EXPECT_TRUE(decode_resolutions(&null_value)->empty());
    Json answers = Json::parse(R"({"/src/a.txt":"skip","/src/b.txt":"keep_both"})");
    auto map = decode_resolutions(&answers);
    ASSERT_TRUE(map);
    EXPECT_EQ(answer_for(*map, "/src/a.txt"), ResolutionChoice::Skip);
    EXPECT_EQ(answer_for(*map, "/src/b.txt"), ResolutionChoice::KeepBoth);
    // Answers are looked up by the full path they were given for; a path in another folder with
    // the same file name has none.
    EXPECT_FALSE(answer_for(*map, "/dst/a.txt"));
    Json array = Json::array({"skip"});
    EXPECT_FALSE(decode_resolutions(&array));
    Json bad = Json::parse(R"({"/a":"overwrite"})");
    // An unknown choice word makes decoding fail; it is not skipped as if unanswered.
    EXPECT_FALSE(decode_resolutions(&bad));
}

TEST(OperationRecords, ResultsAreTaggedWithCamelCaseFieldsInOrder) {
    // The numbers 1 to 4 all differ, so a swapped size and modification time, or source and
    // destination, would show in the text.
    ConflictInfo clash{"/s/a", "/d/a", 1, 2, 3, 4, false, false};
    struct Case {
        OrderedJson value;
        const char* expected;
    } cases[] = {
        {OperationResult::success(2, {7}), R"({"type":"success","filesProcessed":2,"newFileIds":[7]})"},
        {OperationResult::partial(1, {{"/s/b", "boom"}}),
         R"({"type":"partial_success","filesProcessed":1,"failed":[{"path":"/s/b","error":"boom"}],"newFileIds":[]})"},
        {OperationResult::conflicts_found({clash}, "op_1"),
         R"({"type":"conflicts","conflicts":[{"sourcePath":"/s/a","destinationPath":"/d/a","sourceSize":1,)"
         R"("sourceModified":2,"destinationSize":3,"destinationModified":4,"isFolder":false,"canReplace":false}],)"
         R"("operationId":"op_1"})"},
        {OperationResult::error("no"), R"({"type":"error","message":"no"})"},
        {CreateFolderResult{CreateFolderResult::Type::AlreadyExists, ""}, R"({"type":"already_exists"})"},
        {DeleteFolderResult{DeleteFolderResult::Type::SourceRoot, "Media", "m"},
         R"({"type":"source_root","sourceName":"Media","message":"m"})"},
        {RenameResult{RenameResult::Type::Conflict, "/d/x", ""}, R"({"type":"conflict","existingPath":"/d/x"})"},
        {OperationProgress{"op_9", OperationAction::Delete, OperationStatus::InProgress, 0, 3, {}, {}},
         R"({"operationId":"op_9","action":"delete","status":"in_progress","current":0,"total":3,)"
         R"("currentFile":null,"error":null})"},
    };
    // The empty cases differ by record: an empty id list is written as [], an empty message or
    // path in the folder and rename results is left out, and the progress event writes null for a
    // file or error it does not have.
    for (const auto& c : cases) EXPECT_EQ(c.value.dump(), c.expected);
}

} // namespace
} // namespace quillmoor::operations::types
